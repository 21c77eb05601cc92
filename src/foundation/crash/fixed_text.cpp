/*
 * Builds text in a caller's buffer by turning each kind of value into characters on the stack and
 * passing them to the narrow Append, which does the bounds check and the copy. Numbers are first
 * split into digits by AppendDigits, and wide or formatted text is first encoded as UTF-8. Between
 * calls _size stays below a non-zero capacity and a NUL stands at that position.
 */
#include "foundation/crash/fixed_text.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "foundation/text/utf8.h"

FixedText::FixedText(char* buffer, size_t capacity) noexcept : _buffer(buffer), _capacity(capacity) {
  if (_capacity > 0) std::memset(_buffer, 0, _capacity);
}

void FixedText::Append(std::string_view text) noexcept {
  if (_capacity == 0) return;
  // One byte is held back for the NUL, and _size never passes _capacity - 1, so this cannot wrap.
  // With capacity 8 and size 5 the room is 2, and "abc" adds "ab".
  size_t room = _capacity - 1 - _size;
  size_t count = text.size() < room ? text.size() : room;
  std::memcpy(_buffer + _size, text.data(), count);
  _size += count;
  _buffer[_size] = '\0';
}

void FixedText::Append(std::wstring_view text) noexcept {
  for (const wchar_t unit : text) {
    char bytes[4];
    const char* end = PutUtf8Unit(bytes, static_cast<uint32_t>(unit));
    if (end == nullptr) end = PutUtf8Unit(bytes, 0xFFFD);  // no character: the replacement
    const auto length = static_cast<size_t>(end - bytes);
    // Checked before appending because the narrow Append could cut inside a multi-byte character.
    // Returning, not skipping, keeps a shorter later character from following a gap.
    if (_capacity == 0 || _capacity - 1 - _size < length) return;
    Append(std::string_view(bytes, length));
  }
}

void FixedText::AppendSigned(int64_t value) noexcept {
  if (value < 0) {
    Append("-");
    // Negating as unsigned also covers INT64_MIN, whose magnitude does not fit in int64_t.
    AppendDecimal(0 - static_cast<uint64_t>(value));
  } else {
    AppendDecimal(static_cast<uint64_t>(value));
  }
}

void FixedText::AppendFixed(double value, unsigned decimals) noexcept {
  if (std::isnan(value)) return Append("nan");
  if (std::isinf(value)) return Append(value < 0 ? "-inf" : "inf");
  if (decimals > 9) decimals = 9;
  uint64_t scale = 1;
  for (unsigned i = 0; i < decimals; ++i) scale *= 10;
  const double magnitude = std::fabs(value);
  // Beyond 2^63 units of the last digit there are no fractional digits to show.
  const double scaled = std::round(magnitude * static_cast<double>(scale));
  const uint64_t units = scaled < 9.2e18 ? static_cast<uint64_t>(scaled) : UINT64_MAX;
  if (std::signbit(value)) Append("-");
  // Rounding was done on the scaled number, so a carry reaches the whole part: 1.999 with 2
  // decimals is 200 units, "2.00". The minimum width below keeps inner zeros: 305 units print as
  // "3.05".
  AppendDecimal(units / scale);
  if (decimals == 0) return;
  Append(".");
  AppendDecimal(units % scale, decimals);
}

void FixedText::AppendDecimal(uint64_t value, unsigned minDigits) noexcept {
  AppendDigits(value, 10, minDigits);
}

void FixedText::AppendHex(uint64_t value, unsigned minDigits) noexcept {
  AppendDigits(value, 16, minDigits);
}

// Fills the array from its end, since division yields the lowest digit first. The do loop makes
// zero print as "0"; 255 in base 16 with 4 digits gives "00FF". Padding stops at 64 digits.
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

void FixedText::AppendFormat(const wchar_t* format, ...) noexcept {
  // Zeroed, and the last unit kept out of the C library's reach: a text that does not fit fails,
  // and what was written of it still ends before that unit.
  wchar_t units[kFormatUnits + 1] = {};
  va_list args;
  va_start(args, format);
  const int length = std::vswprintf(units, kFormatUnits, format, args);
  va_end(args);
  Append(std::wstring_view(units, length >= 0 ? static_cast<size_t>(length) : std::wcslen(units)));
}

// Only shortens. With zero capacity _size stays 0, so the early return also keeps the NUL from
// being written there.
void FixedText::Truncate(size_t length) noexcept {
  if (length >= _size) return;
  _size = length;
  _buffer[_size] = '\0';
}
