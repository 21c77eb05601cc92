#pragma once
// The canonical 44-byte RIFF WAVE header of the files the program writes: a "RIFF" chunk with
// form "WAVE", one 16-byte "fmt " chunk and the "data" chunk header, sample data from offset 44.
// The image holds the bytes exactly as they go to disk (little-endian fields). A value; one
// thread at a time.

#include <cstddef>
#include <cstdint>

#include "media/files/wave_fields.h"

namespace RIFF {

// Format tags of the "fmt " chunk.
inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr uint16_t kWaveFormatMpeg = 0x0050;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

class WavePcmHeader : public impl::WaveFields<44> {
 public:
  static constexpr size_t kSize = 44;
  // Bytes of the header counted by the RIFF size besides the data (everything after offset 8).
  static constexpr uint32_t kRiffOverhead = kSize - 8;

  // A new image is all zero.
  WavePcmHeader() = default;

  // Fills the whole image: RIFF size = fileSize - 8, a 16-byte "fmt " chunk with the tag,
  // channels and rate, block align = channels x bytesPerSample (16 bits), byte rate = rate x
  // block align, bits = 8 x bytesPerSample, data size = fileSize - 44. Sizes that do not fit
  // 32 bits are saturated; a file size below 44 counts as no data.
  void Init(uint64_t fileSize, uint32_t channels, uint32_t sampleRate, uint32_t bytesPerSample,
            uint16_t formatTag) noexcept;
  // data size = frames x block align and RIFF size = data size + 36. Past 4 GiB both saturate:
  // the data size becomes the largest whole number of frames that keeps the RIFF size in 32
  // bits, so a reader never finds a wrapped (too small) size.
  void SetDataSize(uint64_t frames) noexcept;

  uint32_t GetDataSize() const noexcept;
};

}  // namespace RIFF
