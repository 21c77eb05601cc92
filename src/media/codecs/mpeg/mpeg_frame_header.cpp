/*
 * Decodes the four-byte header of an MPEG audio frame, derives the frame's length from it, and
 * locates the parts of a layer III frame. ParseFrameHeader comes first: the other functions that
 * take a header rely on its fields without checking them again. The reservoir distance in frames
 * is built from the main-data offset and the main-data size, which itself rests on the
 * side-information size. Nothing is kept between calls.
 */
#include "media/codecs/mpeg/mpeg_frame_header.h"

namespace MPEG {
namespace {

// kbit/s by table and bit-rate index 1 to 14 (0 is free format, 15 forbidden): MPEG-1 layers I,
// II and III, then MPEG-2 and 2.5 layer I, then their layers II and III.
constexpr uint16_t kHeaderBitRates[4][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
};
constexpr uint16_t kLowRateBitRates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

}  // namespace

// Nothing is range-checked: a layer of 0 or an index of 15 would read outside the tables, and
// ParseFrameHeader turns both away first. Version 1, layer 3, index 9 gives 128; version 2 with
// the same layer and index 8 gives 64.
uint32_t GetStandardBitRate(uint16_t version, uint16_t layer, uint32_t index) noexcept {
  if (version == 1) return kHeaderBitRates[layer - 1][index];
  return layer == 1 ? kHeaderBitRates[3][index] : kLowRateBitRates[index];
}

// The bytes FF FB 90 64 read as MPEG-1 layer III without CRC, 128 kbit/s, 44100 Hz, unpadded joint
// stereo; the length is 144 x 128000 / 44100, cut to 417 bytes.
bool ParseFrameHeader(const uint8_t* bytes, FrameHeader& header) noexcept {
  if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return false;
  const uint32_t versionBits = (bytes[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  const uint32_t layerBits = (bytes[1] >> 1) & 3;    // 0 reserved, 1 layer III ... 3 layer I
  const uint32_t bitRateIndex = bytes[2] >> 4;
  const uint32_t rateIndex = (bytes[2] >> 2) & 3;
  const uint32_t emphasis = bytes[3] & 3;
  if (versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3 ||
      emphasis == 2) {
    return false;
  }
  FrameHeader h;
  h.Version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
  h.Layer = static_cast<uint16_t>(4 - layerBits);
  // The protection bit is inverted: a 0 bit means that a CRC word follows the header.
  h.Flags = ((bytes[1] & 1) == 0 ? 4u : 0u) | ((bytes[3] & 8) != 0 ? 1u : 0u) | ((bytes[3] & 4) != 0 ? 2u : 0u);
  h.BitRateIndex = static_cast<int32_t>(bitRateIndex);
  h.BitRate = GetStandardBitRate(h.Version, h.Layer, bitRateIndex);
  // Three rates per version: MPEG-2 with rate bits 1 gives 3 x 1 + 1 = 4, which is 24000 Hz.
  h.SampleRateIndex = static_cast<int32_t>(3 * (h.Version - 1) + rateIndex);
  h.SampleRate = kSampleRates[h.SampleRateIndex];
  const bool padded = (bytes[2] & 2) != 0;
  h.PaddingBytes = padded ? (h.Layer == 1 ? 4 : 1) : 0;
  h.PrivateBit = bytes[2] & 1;
  h.Mode = (bytes[3] >> 6) & 3;
  h.ModeExtension = (bytes[3] >> 4) & 3;
  h.Emphasis = static_cast<uint16_t>(emphasis);
  h.Channels = h.Mode == 3 ? 1 : 2;
  // At most 144 x 448000: 32 bits hold every product, and their division is the cheap one (the
  // sync search reads a header at every sync word of the data).
  const uint32_t bitsPerSecond = h.BitRate * 1000;
  if (h.Layer == 1) {
    h.SamplesPerFrame = 384;
    h.FrameLength = (12 * bitsPerSecond / h.SampleRate + (padded ? 1 : 0)) * 4;
  } else if (h.Layer == 3 && h.Version != 1) {
    h.SamplesPerFrame = 576;
    // Half the samples per frame halve the factor: 576 / 8 = 72 against 1152 / 8 = 144.
    h.FrameLength = 72 * bitsPerSecond / h.SampleRate + h.PaddingBytes;
  } else {
    h.SamplesPerFrame = 1152;
    h.FrameLength = 144 * bitsPerSecond / h.SampleRate + h.PaddingBytes;
  }
  // Assigned only at the end, so a refused header leaves the caller's value as it was.
  header = h;
  return true;
}

// Bit rate, padding and mode are left out because they may change between frames of one stream;
// stereo and joint stereo both count as two channels.
bool IsSameStream(const FrameHeader& a, const FrameHeader& b) noexcept {
  return a.Version == b.Version && a.Layer == b.Layer && a.SampleRateIndex == b.SampleRateIndex &&
         a.Channels == b.Channels;
}

uint32_t GetSideInfoBytes(const FrameHeader& header) noexcept {
  if (header.Layer != 3) return 0;
  if (header.Version == 1) return header.Channels == 1 ? 17 : 32;
  return header.Channels == 1 ? 9 : 17;
}

uint32_t GetMainDataBytes(const FrameHeader& header) noexcept {
  if (header.Layer != 3) return 0;
  const uint32_t dataStart = kFrameHeaderBytes + (header.IsCrcProtected() ? 2 : 0) + GetSideInfoBytes(header);
  // The comparison keeps the unsigned subtraction from wrapping when a frame is too short for its
  // own side information. An unprotected stereo MPEG-1 frame of 417 bytes leaves 417 - 36 = 381.
  return header.FrameLength > dataStart ? header.FrameLength - dataStart : 0;
}

uint32_t GetMainDataBegin(const FrameHeader& header, const uint8_t* frame, uint64_t size) noexcept {
  if (header.Layer != 3) return 0;
  const uint64_t sideInfo = kFrameHeaderBytes + (header.IsCrcProtected() ? 2 : 0);
  if (size < sideInfo + 2) return 0;
  // The first 9 bits of the side information (MPEG-1) or the first 8.
  const uint32_t word = (uint32_t{frame[sideInfo]} << 8) | frame[sideInfo + 1];
  return header.Version == 1 ? word >> 7 : word >> 8;
}

uint32_t GetReservoirFrames(const FrameHeader& header, const uint8_t* frame, uint64_t size) noexcept {
  const uint64_t usable = GetMainDataBytes(header);
  if (usable == 0) return 0;
  // Rounds up: an offset of 500 over 381 usable bytes gives 880 / 381 = 2 frames. The check above
  // keeps the divisor from being 0.
  return static_cast<uint32_t>((GetMainDataBegin(header, frame, size) + usable - 1) / usable);
}

}  // namespace MPEG
