#include "foundation/crash/fixed_text.h"

#include <cstring>

FixedText::FixedText(char* buffer, size_t capacity) noexcept : _buffer(buffer), _capacity(capacity) {
  if (_capacity > 0) std::memset(_buffer, 0, _capacity);
}

void FixedText::Append(std::string_view text) noexcept {
  if (_capacity == 0) return;
  size_t room = _capacity - 1 - _size;
  size_t count = text.size() < room ? text.size() : room;
  std::memcpy(_buffer + _size, text.data(), count);
  _size += count;
  _buffer[_size] = '\0';
}

void FixedText::AppendDecimal(uint64_t value, unsigned minDigits) noexcept {
  AppendDigits(value, 10, minDigits);
}

void FixedText::AppendHex(uint64_t value, unsigned minDigits) noexcept {
  AppendDigits(value, 16, minDigits);
}

void FixedText::AppendDigits(uint64_t value, unsigned base, unsigned minDigits) noexcept {
  constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[64];
  size_t count = 0;
  do {
    digits[sizeof(digits) - 1 - count++] = kDigits[value % base];
    value /= base;
  } while (value != 0 && count < sizeof(digits));
  while (count < minDigits && count < sizeof(digits)) digits[sizeof(digits) - 1 - count++] = '0';
  Append(std::string_view(digits + sizeof(digits) - count, count));
}

void FixedText::Truncate(size_t length) noexcept {
  if (length >= _size) return;
  _size = length;
  _buffer[_size] = '\0';
}
