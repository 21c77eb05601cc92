#pragma once
// What a JSON parser reports while it reads: structure, keys and strings character by
// character, scalars, and errors. Called on the parser's thread.

#include <cstddef>
#include <cstdint>

namespace JSON {

class IParserCallback {
 public:
  virtual ~IParserCallback() = default;
  virtual void Reset() = 0;
  // The parser found error `code` (see ParserErrorText).
  virtual void OnError(int32_t code) = 0;
  virtual void OnObjectBegin() = 0;
  virtual void OnObjectNext() = 0;  // a comma inside an object
  virtual void OnObjectEnd() = 0;
  virtual void OnArrayBegin() = 0;
  virtual void OnArrayNext() = 0;  // a comma inside an array
  virtual void OnArrayEnd() = 0;
  virtual void OnKeyBegin() = 0;
  virtual void OnKeyChar(uint32_t codePoint) = 0;
  virtual void OnKeyEnd() = 0;
  virtual void OnStringBegin() = 0;
  virtual void OnStringChar(uint32_t codePoint) = 0;
  virtual void OnStringEnd() = 0;
  virtual void OnLiteral(int32_t kind) = 0;  // 1 null, 2 false, 3 true
  virtual void OnInteger(int64_t number) = 0;
  virtual void OnDouble(double number) = 0;

  // A run of unescaped characters (each at most U+10FFFF) of a key or string, as a whole text
  // is parsed; the defaults pass them on one by one.
  virtual void OnKeyChars(const wchar_t* chars, size_t count) {
    for (size_t i = 0; i < count; ++i) OnKeyChar(static_cast<uint32_t>(chars[i]));
  }
  virtual void OnStringChars(const wchar_t* chars, size_t count) {
    for (size_t i = 0; i < count; ++i) OnStringChar(static_cast<uint32_t>(chars[i]));
  }
};

}  // namespace JSON
