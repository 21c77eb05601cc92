#pragma once
// The wire bytes of a JSON link's frames, written by hand for the tests.

#include <string>

namespace links_test {

// A JSON frame: the text and its NUL.
inline std::string JsonFrame(const std::string& text) { return text + '\0'; }

// A binary frame: FF, the marker byte (0 when sent), the length low and high, the payload.
inline std::string BinaryFrame(const std::string& payload, char marker = 0) {
  return std::string{'\xFF', marker, static_cast<char>(payload.size() & 0xFF), static_cast<char>(payload.size() >> 8)} +
         payload;
}

}  // namespace links_test
