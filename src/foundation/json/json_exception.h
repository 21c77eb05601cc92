#pragma once
// The exception of the strict JSON accessors, the writer and the parsing builder. Its message is
// a narrow text of at most 255 characters held inside the object, so throwing allocates nothing.

#include <cstdio>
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

// A list holds more elements than a reader takes (Value::ForEachElement): the whole reading is
// refused, whatever the reader does with a value it cannot otherwise read, so readers that
// tolerate unreadable values let this one through.
class ListTooLong : public Exception {
 public:
  ListTooLong(size_t count, size_t limit) noexcept : Exception(Text(count, limit).data) {}

 private:
  struct Buffer {
    char data[kMaxLength + 1];
  };
  static Buffer Text(size_t count, size_t limit) noexcept {
    Buffer text{};
    std::snprintf(text.data, sizeof(text.data), "a list of %zu elements is above the limit of %zu", count, limit);
    return text;
  }
};

}  // namespace JSON
