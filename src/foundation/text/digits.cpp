/*
 * Turns integers into wide digits without allocating or checking the buffer's size. Both decimal
 * widths share one template that returns the end position, which the NUL-terminating writers use
 * to place the NUL before they return the start of the buffer.
 */
#include "foundation/text/digits.h"

namespace {

template <typename Unsigned>
wchar_t* WriteDigits(wchar_t* buffer, Unsigned value) noexcept {
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
  wchar_t reversed[20];
  int count = 0;
  // The body runs before the test, so that zero still yields one "0".
  do {
    reversed[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) {
    *buffer++ = reversed[--count];
  }
  return buffer;
}

}  // namespace

wchar_t* WriteDecimalDigits(wchar_t* buffer, uint32_t value) noexcept { return WriteDigits(buffer, value); }

wchar_t* WriteDecimalDigits64(wchar_t* buffer, uint64_t value) noexcept { return WriteDigits(buffer, value); }

wchar_t* WriteDecimal(wchar_t* buffer, uint32_t value) noexcept {
  *WriteDecimalDigits(buffer, value) = L'\0';
  return buffer;
}

wchar_t* WriteDecimal64(wchar_t* buffer, uint64_t value) noexcept {
  *WriteDecimalDigits64(buffer, value) = L'\0';
  return buffer;
}

wchar_t* WriteInt64Decimal(wchar_t* buffer, int64_t value) noexcept {
  wchar_t* p = buffer;
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *p++ = L'-';
    magnitude = 0 - magnitude;  // well defined for the most negative value too
  }
  *WriteDecimalDigits64(p, magnitude) = L'\0';
  return buffer;
}

// Filled from the last digit backwards, which leaves leading zeros in place: 0x1A2B gives
// "00001A2B".
wchar_t* WriteHex32(wchar_t* buffer, uint32_t value) noexcept {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    buffer[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  buffer[8] = L'\0';
  return buffer;
}
