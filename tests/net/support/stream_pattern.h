#pragma once
// Bytes for stream tests whose pattern repeats only after many kilobytes, so that a gap, a
// repeat or a reordering in what arrives shows as a difference.

#include <cstddef>
#include <string>

namespace net_test {

inline std::string StreamPattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

}  // namespace net_test
