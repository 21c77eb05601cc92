#pragma once
// The interface of a parser fed one character at a time, so that the same parser serves whole
// texts and streams that arrive in pieces. One thread at a time.

#include <cstdint>
#include <string_view>

namespace Parse {

class IGenericCharParser {
 public:
  virtual ~IGenericCharParser() = default;
  // Back to the start state, ready for a new text.
  virtual void Reset() = 0;
  // Processes one character; false once the parser is in error (until Reset). May throw what
  // the parser's callback throws.
  virtual bool PutChar(uint32_t character) = 0;
  // PutChar of the end mark 0.
  virtual bool Finish() = 0;
  virtual bool HasError() const = 0;
  // The root value is complete.
  virtual bool IsComplete() const = 0;

  // Feeds the text up to its first NUL. True as soon as the value is complete after a
  // character (the rest is not read); false at the first rejected character. At the end of the
  // text, with feedEnd the end mark follows and the result is whether the value is then
  // complete; without it the result is true. Any std::exception gives false.
  virtual bool ParseText(std::wstring_view text, bool feedEnd);
};

}  // namespace Parse
