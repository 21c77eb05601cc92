#pragma once
// A narrow text in a caller's buffer that never allocates, for the crash path where the heap may
// be broken. Appends that do not fit are cut; the buffer always ends in a NUL.

#include <cstddef>
#include <cstdint>
#include <string_view>

class FixedText {
 public:
  // `capacity` counts the terminating NUL, so the text holds at most capacity - 1 characters.
  FixedText(char* buffer, size_t capacity) noexcept;
  FixedText(const FixedText&) = delete;
  FixedText& operator=(const FixedText&) = delete;

  void Append(std::string_view text) noexcept;
  void Append(const FixedText& other) noexcept { Append(other.View()); }
  // Decimal digits, at least `minDigits` of them (zeros in front).
  void AppendDecimal(uint64_t value, unsigned minDigits = 1) noexcept;
  // Upper-case hexadecimal digits, at least `minDigits` of them (zeros in front).
  void AppendHex(uint64_t value, unsigned minDigits = 1) noexcept;
  // Cuts the text to at most `length` characters.
  void Truncate(size_t length) noexcept;

  const char* Data() const noexcept { return _buffer; }
  size_t Size() const noexcept { return _size; }
  std::string_view View() const noexcept { return {_buffer, _size}; }

 private:
  void AppendDigits(uint64_t value, unsigned base, unsigned minDigits) noexcept;

  char* _buffer;
  size_t _capacity;
  size_t _size = 0;
};
