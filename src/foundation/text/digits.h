#pragma once
// Writers of ASCII digits into a caller's wide buffer that is large enough.

#include <cstdint>

// Buffer sizes that always suffice, the NUL included.
inline constexpr int kDecimal32BufferSize = 11;
inline constexpr int kDecimal64BufferSize = 21;
inline constexpr int kInt64DecimalBufferSize = 21;
inline constexpr int kHex32BufferSize = 9;

// Decimal digits and a NUL; return the buffer.
wchar_t* WriteDecimal(wchar_t* buffer, uint32_t value) noexcept;
wchar_t* WriteDecimal64(wchar_t* buffer, uint64_t value) noexcept;
// "-" for a negative value, then the digits of its magnitude, and a NUL; returns the buffer.
wchar_t* WriteInt64Decimal(wchar_t* buffer, int64_t value) noexcept;
// Exactly eight upper-case hexadecimal digits and a NUL; returns the buffer.
wchar_t* WriteHex32(wchar_t* buffer, uint32_t value) noexcept;

// Decimal digits without a NUL; return the position after the last digit.
wchar_t* WriteDecimalDigits(wchar_t* buffer, uint32_t value) noexcept;
wchar_t* WriteDecimalDigits64(wchar_t* buffer, uint64_t value) noexcept;
