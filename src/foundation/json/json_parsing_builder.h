#pragma once
// The parser callback that builds a Value tree from what the parser reports. Made for one root
// value; its Reset (called by the parser's Reset) starts again from an empty root.
//
// A tree costs far more than its text: every value is a node of sizeof(Value) bytes, every member
// a map node beside it, every character of a text sizeof(wchar_t) bytes. A builder given a memory
// budget counts what it allocates (array and text storage, map nodes, keys) and ends the parse
// once the tree would go beyond it; storage that grows is counted before it is made, so that
// what a peer's text can cost is bounded at every moment, whatever shape the text has.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/json_parser_callback.h"
#include "foundation/json/json_value.h"

namespace JSON {

class ParsingBuilder final : public IParserCallback {
 public:
  static constexpr size_t kUnlimited = static_cast<size_t>(-1);

  // Clears the root when one is given. The root must outlive the builder. `memoryBudget` bounds
  // the bytes the tree may take.
  explicit ParsingBuilder(Value* root, size_t memoryBudget = kUnlimited);

  // Whether the parse ended because the tree would have gone beyond the budget; cleared by Reset.
  bool OverBudget() const noexcept { return _overBudget; }
  size_t MemoryBudget() const noexcept { return _budget; }

  // Off by default, where a repeated key keeps its first value (see OnKeyEnd), as peers and
  // older readers rely on. On, a key that its object already has ends the parse instead, and
  // DuplicateKey names it: for texts that must mean exactly what they say (an operator's edit).
  void SetRejectDuplicateKeys(bool reject) noexcept { _rejectDuplicateKeys = reject; }
  // The repeated key that ended the parse; none when none did. Cleared by Reset.
  const std::optional<std::wstring>& DuplicateKey() const noexcept { return _duplicateKey; }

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
  // that follows is built aside and dropped, unless repeated keys are rejected: then it throws
  // Exception("duplicate member name").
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
  // Counts `bytes` more against the budget; throws once the budget is exceeded.
  void Charge(size_t bytes);
  // Counts `bytes` that were given back.
  void Uncharge(size_t bytes) noexcept;
  // The bytes the budget has left.
  size_t Remaining() const noexcept;
  // Appends to a text (a key or a string value), growing its storage only once the growth is
  // charged: the budget holds at every moment, also while old and new storage both live.
  void AppendText(std::wstring& text, const wchar_t* chars, size_t count);
  // Appends an undefined element to the array, its storage grown as texts grow.
  Value& AppendElement(Value& array);

  Value* _root;
  Value* _target;  // null between an object's opening or comma and the next key
  std::vector<Value*> _stack;  // the open containers, outermost first
  std::wstring _key;
  std::deque<Value> _discarded;  // values of repeated keys; stable addresses
  size_t _budget;
  size_t _charged = 0;
  bool _overBudget = false;
  bool _rejectDuplicateKeys = false;
  std::optional<std::wstring> _duplicateKey;
};

}  // namespace JSON
