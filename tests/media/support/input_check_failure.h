#pragma once
// What the input checks of the media readers share: the text of a failed check, and the shortest
// MPEG frame there is.

#include <cstdint>
#include <string>

namespace test_support {

// The shortest frame there is (MPEG-2 layer III at 8 kbit/s and 24 kHz): no step that reads a
// frame moves on by less.
inline constexpr uint64_t kShortestMpegFrame = 24;

// "<what> <value>": what a check found wrong, with the value it saw.
inline std::string CheckFailure(const char* what, int64_t value) {
  return std::string(what) + " " + std::to_string(value);
}

}  // namespace test_support
