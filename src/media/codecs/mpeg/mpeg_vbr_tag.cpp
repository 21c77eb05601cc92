#include "media/codecs/mpeg/mpeg_vbr_tag.h"

#include <cstring>

namespace MPEG {
namespace {

// LAME's encoder delay and padding lie this far after the tag's last field (behind the encoder
// version, the method, the low-pass and the replay gain fields).
constexpr uint64_t kLameDelayOffset = 21;
// Delays and paddings above this are not LAME's (it keeps both below one second at 8 kHz).
constexpr int32_t kMaxDelay = 3000;

int32_t ReadBigEndian32(const uint8_t* bytes) noexcept {
  return static_cast<int32_t>((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
                              bytes[3]);
}

}  // namespace

bool ReadVbrTag(const FrameHeader& header, const uint8_t* frame, uint64_t size, VbrTag& tag) noexcept {
  if (header.Layer != 3) return false;
  uint64_t at = kFrameHeaderBytes + GetSideInfoBytes(header);
  if (size < at + 8) return false;
  if (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0) return false;
  VbrTag read;
  read.Id = header.Version == 1 ? 1 : 0;
  read.SampleRate = static_cast<int32_t>(header.SampleRate);
  read.HeaderSize = static_cast<int32_t>(header.FrameLength);
  read.Flags = ReadBigEndian32(frame + at + 4) & (kVbrTagFrames | kVbrTagBytes | kVbrTagToc | kVbrTagScale);
  at += 8;
  // Each flagged field in turn, each inside the frame.
  const auto take = [&](uint64_t bytes) {
    if (size - at < bytes) return false;
    at += bytes;
    return true;
  };
  if ((read.Flags & kVbrTagFrames) != 0) {
    if (!take(4)) return false;
    read.Frames = ReadBigEndian32(frame + at - 4);
  }
  if ((read.Flags & kVbrTagBytes) != 0) {
    if (!take(4)) return false;
    read.Bytes = ReadBigEndian32(frame + at - 4);
  }
  if ((read.Flags & kVbrTagToc) != 0) {
    if (!take(sizeof(read.Toc))) return false;
    std::memcpy(read.Toc, frame + at - sizeof(read.Toc), sizeof(read.Toc));
  }
  if ((read.Flags & kVbrTagScale) != 0) {
    if (!take(4)) return false;
    read.VbrScale = ReadBigEndian32(frame + at - 4);
  }
  if (size - at >= kLameDelayOffset + 3) {
    const uint8_t* delays = frame + at + kLameDelayOffset;
    const int32_t delay = (int32_t{delays[0]} << 4) | (delays[1] >> 4);
    const int32_t padding = ((int32_t{delays[1]} & 0x0F) << 8) | delays[2];
    read.EncoderDelay = delay <= kMaxDelay ? delay : -1;
    read.EncoderPadding = padding <= kMaxDelay ? padding : -1;
  }
  tag = read;
  return true;
}

}  // namespace MPEG
