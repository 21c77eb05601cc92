#pragma once
// The WAVE codec part of integer PCM and IEEE float data: interleaved little-endian samples read
// straight into buffers of the stream's format. A read takes at most 16 MiB, whatever the channel
// count and frames per read a header or a consumer ask for. One thread at a time.

#include <cstdint>

#include "media/audio_sample_traits.h"
#include "media/files/wave/riff_wave_codec_part.h"

namespace media {

class RiffWavePcmSpecificPart final : public RiffWaveCodecSpecificPart {
 public:
  using RiffWaveCodecSpecificPart::RiffWaveCodecSpecificPart;

  // Takes rate, channels and sample type from the "fmt " chunk (any of them 0, or bits that no
  // PCM type has, fail) and registers the stream with the data's whole frames as its length.
  bool Init() override;
  bool Rewind() override { return true; }
  // True, reading nothing, for a sample inside the data.
  bool Seek(int64_t sample) override;
  AudioBufferPtr ReadNext() override;
  double GetPrerollSeconds() const override { return 0.0; }
  uint64_t GetPosition() const override;
  uint64_t GetFrameSamples() const override { return 1; }

 private:
  AudioSampleTraits _traits{};
  uint32_t _sampleRate = 0;
  uint32_t _channels = 0;
  uint64_t _position = 0;  // frames
  uint32_t _frameBytes = 0;
  uint64_t _totalFrames = 0;
};

}  // namespace media
