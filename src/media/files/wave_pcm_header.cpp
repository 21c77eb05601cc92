/*
 * Fills the header image in place, each number little-endian at its fixed offset. Init writes
 * every field; SetDataSize later rewrites only the two sizes. It takes block align from the image,
 * so Init must come first.
 */
#include "media/files/wave_pcm_header.h"

#include <algorithm>
#include <cstring>


namespace RIFF {
namespace {

using namespace impl;

constexpr size_t kDataSizeAt = 40;

// The RIFF size is the data size plus 36 and must fit 32 bits, which leaves 4294967259 bytes for
// data.
constexpr uint64_t kMaxDataSize = UINT32_MAX - WavePcmHeader::kRiffOverhead;

uint32_t Saturate32(uint64_t value) noexcept {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

}  // namespace

void WavePcmHeader::Init(uint64_t fileSize, uint32_t channels, uint32_t sampleRate,
                         uint32_t bytesPerSample, uint16_t formatTag) noexcept {
  const uint16_t blockAlign = static_cast<uint16_t>(channels * bytesPerSample);
  uint8_t* b = _bytes.data();
  std::memcpy(b, "RIFF", 4);
  StoreLE32(b + kRiffSizeAt, Saturate32(fileSize > 8 ? fileSize - 8 : 0));
  std::memcpy(b + 8, "WAVEfmt ", 8);
  StoreLE32(b + kFmtSizeAt, 16);
  StoreLE16(b + kFormatTagAt, formatTag);
  StoreLE16(b + kChannelsAt, static_cast<uint16_t>(channels));
  StoreLE32(b + kSampleRateAt, sampleRate);
  StoreLE32(b + kByteRateAt, static_cast<uint32_t>(uint64_t{sampleRate} * blockAlign));
  StoreLE16(b + kBlockAlignAt, blockAlign);
  StoreLE16(b + kBitsAt, static_cast<uint16_t>(8 * bytesPerSample));
  std::memcpy(b + 36, "data", 4);
  StoreLE32(b + kDataSizeAt, Saturate32(fileSize > kSize ? fileSize - kSize : 0));
}

void WavePcmHeader::SetDataSize(uint64_t frames) noexcept {
  const uint64_t blockAlign = GetBlockAlign();
  uint64_t dataSize = 0;
  // A block align of 0, as in a new image, would divide by zero; the data size then stays 0.
  if (blockAlign != 0) {
    // Rounds down to whole frames: block align 4 allows 1073741814 frames, so the data size stops
    // at 4294967256 and the RIFF size at 4294967292.
    const uint64_t maxFrames = kMaxDataSize / blockAlign;
    dataSize = std::min(frames, maxFrames) * blockAlign;
  }
  StoreLE32(_bytes.data() + kDataSizeAt, static_cast<uint32_t>(dataSize));
  StoreLE32(_bytes.data() + kRiffSizeAt, static_cast<uint32_t>(dataSize + kRiffOverhead));
}

uint32_t WavePcmHeader::GetDataSize() const noexcept { return LoadLE32(Data() + kDataSizeAt); }

}  // namespace RIFF
