#include "media/files/wave_header.h"

#include <algorithm>

#include "foundation/fs/ifs.h"
#include "media/files/wave_pcm_header.h"

namespace RIFF {
namespace {

using impl::IsChunkId;
using impl::LoadLE16;
using impl::LoadLE32;

// Offset of the "fmt " chunk body.
constexpr uint64_t kFmtBodyAt = 20;

constexpr std::array<uint8_t, 8> kStandardSubFormatTail = {0x80, 0x00, 0x00, 0xAA,
                                                           0x00, 0x38, 0x9B, 0x71};

// Reads until `count` bytes or the end of the file; the number read.
uint32_t ReadUpTo(fs::IFile& file, uint8_t* buffer, uint32_t count) {
  uint32_t total = 0;
  while (total < count) {
    uint32_t done = 0;
    if (!file.Read(buffer + total, count - total, done) || done == 0) break;
    total += done;
  }
  return total;
}

// Whether the "fmt " chunk's tag and size are accepted and every field the tag needs was read.
bool IsAcceptedFormat(const WaveHeader& header, uint32_t bytesRead) {
  const uint32_t fmtSize = header.GetFmtChunkSize();
  switch (header.GetFormatTag()) {
    case kWaveFormatPcm:
    case kWaveFormatIeeeFloat:
      if (fmtSize == 16) return true;
      return fmtSize == 18 && bytesRead >= 38 && header.GetExtensionSize() == 0;
    case kWaveFormatMpeg:
    case kWaveFormatExtensible:
      return fmtSize == 40 && bytesRead >= WaveHeader::kMaxHeaderBytes;
    case kWaveFormatMpegLayer3:
      return fmtSize == 30 && bytesRead >= 50;
    default:
      return false;
  }
}

}  // namespace

uint16_t WaveHeader::GetExtensionSize() const noexcept { return LoadLE16(Data() + 36); }
uint16_t WaveHeader::GetMpegHeadLayer() const noexcept { return LoadLE16(Data() + 38); }

WaveGuid WaveHeader::GetSubFormat() const noexcept {
  WaveGuid guid;
  guid.data1 = LoadLE32(Data() + 44);
  guid.data2 = LoadLE16(Data() + 48);
  guid.data3 = LoadLE16(Data() + 50);
  std::copy_n(Data() + 52, guid.data4.size(), guid.data4.begin());
  return guid;
}

WaveCodecKind WaveHeader::GetCodecKind() const noexcept {
  switch (GetFormatTag()) {
    case kWaveFormatPcm:
    case kWaveFormatIeeeFloat:
      return WaveCodecKind::Pcm;
    case kWaveFormatMpeg:
      return GetMpegHeadLayer() == 4 ? WaveCodecKind::MpegLayer3 : WaveCodecKind::MpegLayer12;
    case kWaveFormatMpegLayer3:
      return WaveCodecKind::MpegLayer3;
    case kWaveFormatExtensible: {
      const WaveGuid sub = GetSubFormat();
      const bool standard = sub.data2 == 0x0000 && sub.data3 == 0x0010 &&
                            sub.data4 == kStandardSubFormatTail &&
                            (sub.data1 == kWaveFormatPcm || sub.data1 == kWaveFormatIeeeFloat);
      return standard ? WaveCodecKind::Pcm : WaveCodecKind::Unsupported;
    }
    default:
      return WaveCodecKind::Unsupported;
  }
}

bool WaveHeader::IsFloat() const noexcept {
  const uint16_t tag = GetFormatTag();
  return tag == kWaveFormatIeeeFloat ||
         (tag == kWaveFormatExtensible && GetSubFormat().data1 == kWaveFormatIeeeFloat);
}

uint32_t WaveHeader::GetFrameSizeBytes() const noexcept {
  return ((GetBitsPerSample() + 7u) / 8u) * GetNumChans();
}

bool ParseWaveHeader(WaveHeader& header, fs::IFile& file) {
  header._bytes.fill(0);
  header._dataOffset = 0;
  header._dataSize = 0;

  uint64_t fileSize = 0;
  if (!file.GetSize(fileSize) || fileSize == 0) return false;
  if (!file.Seek(0, fs::kSeekBegin)) return false;
  const uint32_t bytesRead = ReadUpTo(file, header._bytes.data(), WaveHeader::kMaxHeaderBytes);
  const uint8_t* b = header._bytes.data();
  if (bytesRead < 12 || !IsChunkId(b, "RIFF") || !IsChunkId(b + 8, "WAVE")) return false;

  // The file is its first RIFF chunk, whatever follows it (another file joined on, trailing
  // bytes); an odd chunk is followed by a pad byte that its size does not count.
  uint64_t riffSize = header.GetRiffSize();
  if ((riffSize & 1) != 0 && fileSize - 8 > riffSize) ++riffSize;
  if (riffSize > fileSize - 8) return false;
  const uint64_t riffEnd = 8 + riffSize;

  if (bytesRead < 36 || !IsChunkId(b + 12, "fmt ")) return false;
  if (!IsAcceptedFormat(header, bytesRead)) return false;

  // Every step moves at least 8 bytes on, and a chunk header past the end is a short read, so
  // the walk ends for any file.
  uint64_t offset = kFmtBodyAt + header.GetFmtChunkSize();
  for (;;) {
    offset += offset & 1;  // chunks start at even offsets
    if (offset > riffEnd || riffEnd - offset < 8) return false;
    if (!file.Seek(static_cast<int64_t>(offset), fs::kSeekBegin)) return false;
    uint8_t chunk[8];
    if (ReadUpTo(file, chunk, sizeof chunk) != sizeof chunk) return false;
    const uint32_t chunkSize = LoadLE32(chunk + 4);
    if (IsChunkId(chunk, "data")) {
      header._dataOffset = offset + 8;
      // The data never reaches past the RIFF chunk.
      header._dataSize = std::min<uint64_t>(chunkSize, riffEnd - header._dataOffset);
      return true;
    }
    offset += 8 + uint64_t{chunkSize};
  }
}

}  // namespace RIFF
