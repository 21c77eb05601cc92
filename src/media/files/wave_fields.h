#pragma once
// The fields at the start of every RIFF WAVE header, which the written (canonical) header and the
// header a reader parses share: a byte image of N bytes as on disk, read field by field.

#include <array>
#include <cstddef>
#include <cstdint>

#include "media/files/little_endian.h"

namespace RIFF::impl {

inline constexpr size_t kRiffSizeAt = 4;
inline constexpr size_t kFmtSizeAt = 16;
inline constexpr size_t kFormatTagAt = 20;
inline constexpr size_t kChannelsAt = 22;
inline constexpr size_t kSampleRateAt = 24;
inline constexpr size_t kByteRateAt = 28;
inline constexpr size_t kBlockAlignAt = 32;
inline constexpr size_t kBitsAt = 34;

template <size_t N>
class WaveFields {
 public:
  const uint8_t* Data() const noexcept { return _bytes.data(); }
  uint32_t GetRiffSize() const noexcept { return LoadLE32(Data() + kRiffSizeAt); }
  uint32_t GetFmtChunkSize() const noexcept { return LoadLE32(Data() + kFmtSizeAt); }
  uint16_t GetFormatTag() const noexcept { return LoadLE16(Data() + kFormatTagAt); }
  uint16_t GetNumChans() const noexcept { return LoadLE16(Data() + kChannelsAt); }
  uint32_t GetSampleFreq() const noexcept { return LoadLE32(Data() + kSampleRateAt); }
  uint32_t GetByteRate() const noexcept { return LoadLE32(Data() + kByteRateAt); }
  uint16_t GetBlockAlign() const noexcept { return LoadLE16(Data() + kBlockAlignAt); }
  // The header's bits per sample (for PCM a multiple of 8 in the files the program writes).
  uint16_t GetBitsPerSample() const noexcept { return LoadLE16(Data() + kBitsAt); }

 protected:
  std::array<uint8_t, N> _bytes{};
};

}  // namespace RIFF::impl
