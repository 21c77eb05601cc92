#pragma once
// A narrow text in a caller's buffer that never allocates, for the crash path where the heap may
// be broken and for the lines that audio and socket threads build (which the debug log queues as
// they stand). Appends that do not fit are cut; the buffer always ends in a NUL.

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
  // Wide text as UTF-8; a character that does not fit whole, and all after it, are cut.
  void Append(std::wstring_view text) noexcept;
  // Signed decimal digits.
  void AppendSigned(int64_t value) noexcept;
  // The value with `decimals` digits after the point (at most 9), rounded, as iostream's fixed
  // notation writes it in the "C" locale: "nan", "inf" and "-inf" for those.
  void AppendFixed(double value, unsigned decimals) noexcept;
  // Decimal digits, at least `minDigits` of them (zeros in front).
  void AppendDecimal(uint64_t value, unsigned minDigits = 1) noexcept;
  // Upper-case hexadecimal digits, at least `minDigits` of them (zeros in front).
  void AppendHex(uint64_t value, unsigned minDigits = 1) noexcept;
  // printf-style wide formatting (glibc conventions, as FormatWString), appended as UTF-8; at most
  // kFormatUnits characters of it. Not for the crash path: the C library's formatting is not safe
  // in a signal handler.
  void AppendFormat(const wchar_t* format, ...) noexcept;
  static constexpr size_t kFormatUnits = 512;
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
