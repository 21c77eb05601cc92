#pragma once
// Builds compressed-PCM frames from 32-bit float interleaved audio, sample frame by sample frame:
// every channel passes its noise gate, channels whose gate stays closed for the whole frame are
// left out (a masked frame), a frame in which every gate stays closed shrinks to a four-byte
// silence marker, and a frame ends at the frame length or before the sample frame that would make
// it longer than the largest encoded frame. Gated-out samples are set to 0 in the buffer read.
// Owned by the compressed-PCM encoder; one thread; no allocation per frame.

#include <cstdint>
#include <vector>

#include "convert/sample_run.h"
#include "media/audio_codec_type.h"
#include "media/codecs/compressed_pcm/compressed_pcm_frame_header.h"
#include "media/dsp/noise_gate.h"

namespace media {

class AudioBuffer;

class CompressedPcmFrameEncoder {
 public:
  struct Frame {
    uint64_t bytes = 0;
    uint64_t samples = 0;  // sample frames consumed
  };

  // `sampleType` is one of the four coded types; `maxEncodedLength` holds at least the header
  // and one sample of every channel. False when a gate refuses its set-up.
  bool Setup(uint32_t channels, uint32_t sampleRate, AudioCodecType sampleType, uint64_t frameSamples,
             uint64_t maxEncodedLength, double thresholdDb, double holdMs);
  // Every gate closed with a cleared detector.
  void ResetGates() noexcept;
  // Encodes one frame from sample frame `position` of `buffer` (32-bit float interleaved with the
  // set-up's channel count) into `out`, which holds maxEncodedLength bytes. {0, 0} for a buffer
  // of another type or channel count, or nothing left to read; otherwise at least one sample
  // frame is consumed.
  Frame EncodeFrame(AudioBuffer& buffer, uint64_t position, uint8_t* out) noexcept;

 private:
  // Whether a frame of `samples` sample frames with the current mask exceeds the limit.
  bool TooLong(uint64_t samples) const noexcept;
  uint64_t WriteFrame(const float* samples, uint64_t count, uint8_t* out) noexcept;
  // The mask's runs of consecutive active channels, as (first, count).
  void CollectActiveRuns();

  AudioCodecType _sampleType = AudioCodecType::Undefined;
  uint32_t _channels = 0;
  uint32_t _bytesPerSample = 0;
  convert::SampleRunFn _convert = nullptr;
  uint64_t _frameSamples = 0;
  uint64_t _maxEncodedLength = 0;
  uint64_t _maskedHeaderLength = 0;
  std::vector<dsp::NoiseGate> _gates;
  ChannelBitMask _mask;
  uint64_t _active = 0;
  std::vector<uint32_t> _newlyActive;  // channels the current sample frame added to the mask
  std::vector<std::pair<uint32_t, uint32_t>> _runs;
};

}  // namespace media
