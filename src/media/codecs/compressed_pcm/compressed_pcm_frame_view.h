#pragma once
// Reads a received compressed-PCM frame: its kind, sample type, channel count, sample frames and
// where its mask and samples lie. Every check of the frame's bytes is made here, once, for the
// decoder's packet questions and for decoding itself.

#include <cstdint>
#include <optional>

#include "media/audio_codec_type.h"
#include "media/codecs/compressed_pcm/compressed_pcm_frame_header.h"

namespace media {

struct CompressedPcmFrameView {
  CompressedPcmFrameKind Kind = CompressedPcmFrameKind::None;
  AudioCodecType SampleType = AudioCodecType::Undefined;
  uint32_t Channels = 0;        // the stream's channel count (header byte 1)
  uint64_t Samples = 0;         // sample frames per channel
  const uint8_t* Mask = nullptr;     // masked frames: the mask bytes
  uint32_t ActiveChannels = 0;  // channels whose samples the frame carries
  const uint8_t* Payload = nullptr;  // the samples, interleaved

  // Whether channel `c` of a masked frame is carried.
  bool IsActive(uint32_t c) const noexcept { return Mask == nullptr || ((Mask[c >> 3] >> (c & 7)) & 1) != 0; }
};

// The frame in `size` bytes at `data`, or nothing when it is malformed: no kind, a sample code
// that names none of the four types, channel count 0, a full or masked payload that is not a
// whole number of sample frames (at least one) of the channels it carries, a mask that does not
// fit or selects no channel, a silent frame that is not exactly four bytes.
std::optional<CompressedPcmFrameView> ReadCompressedPcmFrame(const uint8_t* data, uint64_t size) noexcept;

}  // namespace media
