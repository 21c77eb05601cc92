#pragma once
// The records that carry one directory entry between a caller and a finder. Callers zero the
// whole record before the first call.

#include <cstdint>

#include "foundation/fs/file_description.h"

namespace fs {

inline constexpr uint32_t kFindNameCapacity = 512;
// The most characters of a name that a wide record receives (before its NUL).
inline constexpr uint32_t kFindNameMaxChars = 259;

struct FindDataW {
  FileDescription description;
  wchar_t name[kFindNameCapacity];
};

struct FindDataA {
  FileDescription description;
  char name[kFindNameCapacity];  // UTF-8, at most 511 bytes and a NUL
};

// Copies the description and writes the name as UTF-8, cut to at most 511 bytes at a character
// boundary and NUL-terminated.
void FillFindDataA(const FindDataW& source, FindDataA& target) noexcept;

}  // namespace fs
