#pragma once
// The exception of the strict JSON accessors, the writer and the parsing builder. Its message is
// a narrow text of at most 255 characters held inside the object, so throwing allocates nothing.

#include <cstring>
#include <exception>
#include <string_view>

namespace JSON {

class Exception : public std::exception {
 public:
  static constexpr size_t kMaxLength = 255;

  // A longer text is cut to its first kMaxLength characters.
  explicit Exception(std::string_view text) noexcept {
    const size_t length = text.size() < kMaxLength ? text.size() : kMaxLength;
    std::memcpy(_text, text.data(), length);
    _text[length] = '\0';
  }

  const char* what() const noexcept override { return _text; }

 private:
  char _text[kMaxLength + 1];
};

}  // namespace JSON
