#pragma once
// Seeded edits of a media file aimed at what the readers take from it: the RIFF chunks' sizes and
// the "fmt " fields (tag, channels, rate, bits), the tags' sizes (ID3v2 size bytes, the APE
// size and flags, the Lyrics3 digits), and the MPEG frame headers and information tag, set to
// edge values; besides bytes and bits changed, lost or repeated anywhere.

#include <random>
#include <string>
#include <vector>

#include "support/mpeg_mutation.h"
#include "support/seeded_mutation.h"

namespace test_support {

// Offsets of the 32-bit size fields: the RIFF size and each chunk's size (walking the chunks
// from the first after the form type), the APE tag sizes.
inline std::vector<size_t> SizeFieldOffsets(const std::string& bytes) {
  std::vector<size_t> offsets;
  if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0) {
    offsets.push_back(4);
    for (size_t at = 12; at + 8 <= bytes.size();) {
      offsets.push_back(at + 4);
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at + 4);
      const uint64_t size = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
      at += 8 + size + (size & 1);
    }
  }
  for (size_t at = bytes.find("APETAGEX"); at != std::string::npos; at = bytes.find("APETAGEX", at + 1)) {
    if (at + 24 <= bytes.size()) offsets.insert(offsets.end(), {at + 12, at + 20});
  }
  return offsets;
}

inline uint32_t EdgeValue(std::mt19937_64& rng, uint32_t old, uint32_t fileSize) {
  const uint32_t values[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, old + 1, old - 1, fileSize,
                             fileSize + 1, old * 2, uint32_t(rng())};
  return values[rng() % (sizeof values / sizeof values[0])];
}

inline void Store(std::string& bytes, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width && at + i < bytes.size(); ++i) bytes[at + i] = char(value >> (8 * i));
}

inline uint32_t Load32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
  return value;
}

inline std::string MutateMediaFile(std::string bytes, std::mt19937_64& rng) {
  for (int edits = 1 + int(rng() % 3); edits > 0 && !bytes.empty(); --edits) {
    const uint32_t fileSize = uint32_t(bytes.size());
    switch (rng() % 6) {
      case 0: {
        const std::vector<size_t> offsets = SizeFieldOffsets(bytes);
        if (offsets.empty()) break;
        const size_t at = offsets[rng() % offsets.size()];
        Store(bytes, at, EdgeValue(rng, Load32(bytes, at), fileSize), 4);
        break;
      }
      case 1: {
        if (bytes.compare(0, 4, "RIFF") != 0) break;
        // Tag, channels, rate, byte rate, block align, bits, extension size, head layer or
        // valid bits, sub-format.
        const size_t fields[][2] = {{20, 2}, {22, 2}, {24, 4}, {28, 4}, {32, 2}, {34, 2}, {36, 2}, {38, 2}, {44, 4}};
        const auto& field = fields[rng() % (sizeof fields / sizeof fields[0])];
        Store(bytes, field[0], field[1] == 2 ? uint64_t(EdgeValue(rng, 0, fileSize) & 0xFFFF) : EdgeValue(rng, 0, fileSize),
              field[1]);
        break;
      }
      case 2: {
        // A tag's size: ID3v2 size bytes, the Lyrics3 digits.
        const size_t id3 = bytes.find("ID3");
        const size_t lyrics = bytes.rfind("LYRICS200");
        if (id3 != std::string::npos && (lyrics == std::string::npos || (rng() & 1) != 0)) {
          Store(bytes, id3 + 6 + rng() % 4, (rng() & 1) != 0 ? 0x7F : rng() & 0xFF, 1);
        } else if (lyrics != std::string::npos && lyrics >= 6) {
          bytes[lyrics - 6 + rng() % 6] = (rng() & 3) != 0 ? char('0' + rng() % 10) : char(rng());
        }
        break;
      }
      case 3:
      case 4:
        bytes = MutateMpegStream(std::move(bytes), rng, 0);
        break;
      default: {
        MutationShape shape;
        shape.maxEdits = 2;
        shape.flipBits = true;
        bytes = Mutate(std::move(bytes), rng, shape);
        break;
      }
    }
  }
  return bytes;
}

}  // namespace test_support
