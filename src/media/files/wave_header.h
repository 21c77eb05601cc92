#pragma once
// A RIFF WAVE header as a reader finds it: the first 60 bytes of the file (the canonical fields
// and the longest "fmt " chunk accepted), where the sample data starts and how many bytes it
// holds, and the file's classification by format tag. A value; one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>

#include "media/files/wave_fields.h"

namespace fs {
class IFile;
}

namespace RIFF {

// What the data chunk holds.
enum class WaveCodecKind : uint32_t {
  Unsupported = 0,
  Pcm = 1,          // integer PCM or IEEE float
  MpegLayer12 = 2,  // MPEG audio layer I or II
  MpegLayer3 = 3,
};

// The sub-format of an extensible "fmt " chunk.
struct WaveGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
};

class WaveHeader : public impl::WaveFields<60> {
 public:
  static constexpr size_t kMaxHeaderBytes = 60;

  // The fields beyond the common ones (zero where the file had no bytes).
  // Extension size of an 18-, 30- or 40-byte "fmt " chunk.
  uint16_t GetExtensionSize() const noexcept;
  // Head layer of an MPEG "fmt " chunk: 1 layer I, 2 layer II, 4 layer III.
  uint16_t GetMpegHeadLayer() const noexcept;
  // Sub-format of an extensible "fmt " chunk.
  WaveGuid GetSubFormat() const noexcept;

  // Offset of the first sample byte and the byte count of the data, no larger than what the
  // file holds after that offset. Both 0 until a parse succeeds.
  uint64_t GetDataOffset() const noexcept { return _dataOffset; }
  uint64_t GetDataSize() const noexcept { return _dataSize; }

  WaveCodecKind GetCodecKind() const noexcept;
  // Tag 3, or the extensible tag with sub-format data1 of 3.
  bool IsFloat() const noexcept;
  // ((bits + 7) / 8) x channels; the block align field is not used.
  uint32_t GetFrameSizeBytes() const noexcept;

 private:
  friend bool ParseWaveHeader(WaveHeader& header, fs::IFile& file);

  uint64_t _dataOffset = 0;
  uint64_t _dataSize = 0;
};

// Reads and checks the header of `file` (through its size, seek and read operations) and finds
// the data chunk. True when the file is a WAVE file this program can classify: a RIFF size that
// fits the file (an odd size may be followed by its pad byte; whatever follows the RIFF chunk,
// another file joined on or trailing bytes, is not read), a "fmt " chunk of an accepted tag and
// size, and a "data" chunk inside the RIFF chunk. Logs nothing.
bool ParseWaveHeader(WaveHeader& header, fs::IFile& file);

}  // namespace RIFF
