#pragma once
// The information frame that encoders put first in a layer III stream: the "Xing" tag (variable
// bit rate) or the "Info" tag (constant bit rate) with the stream's frame and byte counts and a
// seek table, followed by LAME's extension with the encoder delay and padding. Read from bytes
// that anyone may have written: every field is taken only when it lies inside the frame. Values;
// any thread.

#include <cstdint>

#include "media/codecs/mpeg/mpeg_frame_header.h"

namespace MPEG {

// Bits of VbrTag::Flags: which of the optional fields the tag holds.
enum VbrTagFlag : int32_t {
  kVbrTagFrames = 1,
  kVbrTagBytes = 2,
  kVbrTagToc = 4,
  kVbrTagScale = 8,
};

struct VbrTag {
  int32_t Id = 0;          // 1 for MPEG-1, 0 for MPEG-2 and 2.5
  int32_t SampleRate = 0;  // Hz
  int32_t Flags = 0;       // VbrTagFlag bits
  int32_t Frames = 0;      // frames of the stream, when flagged
  int32_t Bytes = 0;       // bytes of the stream, when flagged
  int32_t VbrScale = -1;   // the encoder's quality, when flagged
  // Seek table, when flagged: entry i is the byte position of i % of the duration, in 256ths of
  // the stream's bytes.
  uint8_t Toc[100] = {};
  int32_t HeaderSize = 0;      // bytes of the information frame
  int32_t EncoderDelay = -1;   // samples the encoder put before the audio, -1 when unknown
  int32_t EncoderPadding = -1; // samples it added at the end, -1 when unknown
};

// Reads the tag of a layer III frame (its whole bytes, `size` of them, described by `header`).
// False, with `tag` unchanged, when the frame holds no tag or a tag whose flagged fields do not
// fit in it.
bool ReadVbrTag(const FrameHeader& header, const uint8_t* frame, uint64_t size, VbrTag& tag) noexcept;

}  // namespace MPEG
