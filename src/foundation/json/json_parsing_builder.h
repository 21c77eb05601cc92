#pragma once
// The parser callback that builds a Value tree from what the parser reports. Made for one root
// value; its Reset (called by the parser's Reset) starts again from an empty root.

#include <deque>
#include <string>
#include <vector>

#include "foundation/json/json_parser_callback.h"
#include "foundation/json/json_value.h"

namespace JSON {

class ParsingBuilder final : public IParserCallback {
 public:
  // Clears the root when one is given. The root must outlive the builder.
  explicit ParsingBuilder(Value* root);

  void Reset() override;
  // Throws Exception with the error's text, which ends the parse.
  void OnError(int32_t code) override;
  void OnObjectBegin() override;
  void OnObjectNext() override;
  void OnObjectEnd() override;
  void OnArrayBegin() override;
  void OnArrayNext() override;
  void OnArrayEnd() override;
  void OnKeyBegin() override;
  void OnKeyChar(uint32_t codePoint) override;
  void OnKeyChars(const wchar_t* chars, size_t count) override;
  // Inserts the member; a key that the object already has keeps its first value, and the value
  // that follows is built aside and dropped.
  void OnKeyEnd() override;
  void OnStringBegin() override;
  void OnStringChar(uint32_t codePoint) override;
  void OnStringChars(const wchar_t* chars, size_t count) override;
  void OnStringEnd() override;
  void OnLiteral(int32_t kind) override;
  void OnInteger(int64_t number) override;
  void OnDouble(double number) override;

 private:
  // The value that the next report fills; it must be undefined.
  Value& Target();
  Value& TopObject();
  Value& TopArray();

  Value* _root;
  Value* _target;  // null between an object's opening or comma and the next key
  std::vector<Value*> _stack;  // the open containers, outermost first
  std::wstring _key;
  std::deque<Value> _discarded;  // values of repeated keys; stable addresses
};

}  // namespace JSON
