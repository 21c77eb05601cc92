#pragma once
// Brings the decoded samples of a stream joined after another (files put end to end) to the
// layout of the stream they follow: a decoder's output keeps the channel count and rate of the
// first stream, so what follows in another layout is converted, as players do. A mono stream is
// copied into every channel, more channels are mixed to their mean, and another rate is
// resampled by libsoxr at the stream resampler's quality. A joined stream of N samples at rate r
// gives exactly floor(N x output rate / r) samples, the count the MPEG stream parser gives it,
// so that durations and positions agree; and a stream started on a sample whose time is a whole
// sample of the output rate gives the same samples from there as the conversion of the whole
// stream, once the resampler's filter has filled. One thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio_codec_type.h"
#include "media/buffers/audio_buffer.h"

namespace dsp {
class AudioResamplerSoX;
}

namespace media {

class JoinedStreamConverter {
 public:
  JoinedStreamConverter();
  ~JoinedStreamConverter();
  JoinedStreamConverter(const JoinedStreamConverter&) = delete;
  JoinedStreamConverter& operator=(const JoinedStreamConverter&) = delete;

  // Starts converting a stream of `channels` at `rate` into `outputChannels` at `outputRate`;
  // what an earlier stream left waits before it. False, converting nothing, when the resampler
  // cannot be made or a count is 0.
  bool Start(uint32_t rate, uint32_t channels, uint32_t outputRate, uint32_t outputChannels);
  // A stream is being converted (from Start to Finish).
  bool IsConverting() const noexcept { return _converting; }
  // The stream being converted has this layout.
  bool Converts(uint32_t rate, uint32_t channels) const noexcept {
    return _converting && rate == _rate && channels == _channels;
  }
  // Converts `frames` interleaved frames of the stream in the PCM sample type `type`; false when
  // the type cannot be read or the resampler fails.
  bool Push(const void* samples, uint64_t frames, AudioCodecType type);
  // Time of the stream that gave no samples (a decoder settling after a seek), as silence.
  void PushSilence(uint64_t frames);
  // Ends the stream being converted: what the resampler holds comes out, and the output is cut
  // or filled with silence to the stream's exact length.
  void Finish();
  // Frames already in the output's layout, queued after what waits: the stream that follows a
  // joined one, when it is of the output's layout again.
  bool Queue(const void* samples, uint64_t frames, AudioCodecType type);

  bool HasOutput() const noexcept { return _taken < _output.size(); }
  // Moves up to `frames` waiting frames into `target` (of the output's channels, any PCM type)
  // from frame `first`; the frames moved.
  uint64_t Take(AudioBuffer& target, uint64_t first, uint64_t frames);
  // Drops the stream and everything waiting.
  void Reset();

 private:
  // Reads `frames` frames of `channels` in `type` into _mixed as floats of the output's
  // channels.
  bool Mix(const void* samples, uint64_t frames, uint32_t channels, AudioCodecType type);
  // The stream's length so far at the output rate: floor(frames taken in x output rate / rate).
  uint64_t OutputLength() const;
  // Appends the converted frames from _mixed (at the output rate already) or the resampler,
  // up to the stream's length so far.
  void AppendConverted(const float* frames, uint64_t count);
  void MoveResampled();

  std::shared_ptr<dsp::AudioResamplerSoX> _resampler;
  bool _converting = false;
  uint32_t _rate = 0;
  uint32_t _channels = 0;
  uint32_t _outputRate = 0;
  uint32_t _outputChannels = 0;
  // Frames of the stream taken in, and frames given out for it, since Start.
  uint64_t _inputFrames = 0;
  uint64_t _outputFrames = 0;
  std::vector<float> _read;   // the stream's samples as floats
  std::vector<float> _mixed;  // in the output's channels
  // Waiting output, interleaved floats of the output's channels; _taken samples were taken.
  std::vector<float> _output;
  uint64_t _taken = 0;
};

}  // namespace media
