#pragma once
// The number text of a double as the JSON writer prints it: the shortest digits that read back
// as the same double (Grisu2 with 64-bit integers, plus an exact check of the cases it misses),
// in plain decimal form with a point or in short scientific form.

#include <cstddef>

// Buffer size that always suffices, the NUL included.
inline constexpr size_t kFormatDoubleBufferSize = 128;

// Writes the text and a NUL into `buffer` (kFormatDoubleBufferSize characters) and returns the
// position of the NUL. Zero gives "0.0" ("-0.0" with the sign bit); NaN and the infinities,
// which JSON cannot express, give "null".
wchar_t* FormatDouble(double value, wchar_t* buffer) noexcept;
// The same text in bytes.
char* FormatDouble(double value, char* buffer) noexcept;
// The same bytes by the method as first written, slower: the general digit generation alone,
// which every double can take, with its near-miss check at every step. The reference that the
// tests hold FormatDouble to.
char* FormatDoubleReference(double value, char* buffer) noexcept;
