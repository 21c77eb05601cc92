#pragma once
// The channel mixer of a conversion chain: it changes the channel count of its stream by
// averaging down to mono, spreading mono to every channel, keeping the first channels or
// silencing the added ones, and one fixed matrix from six channels to stereo (the centre and
// surround channels at 0.707 into both sides). Works in 32- or 64-bit float and converts into the
// wanted type at the end. One thread at a time.

#include <cstdint>

#include "media/interfaces/audio_stream_channel_mixer.h"
#include "media/processors/processor_link.h"

namespace media {

// The stream handling; MixBuffer does the mixing.
class AudioStreamChannelMixerBase : public AudioProcessor<IAudioStreamChannelMixer> {
 public:
  void GetMediaData(MediaBuffer& buffer) override;
  // A planar or most-significant-byte-first type clears both types and is refused; a type that
  // is neither 32- nor 64-bit float is mixed in one of those and converted at the end.
  AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) override;
  uint64_t SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) override;
  void Clear() override;
  void Reset() override {}
  bool Configure(uint32_t inputChannels, uint32_t outputChannels, uint32_t rate) override;
  void Connect(MediaSourcePtr source) override {
    if (source != _link.Source) _link.Source = std::move(source);
  }

  // A new pooled buffer in the output format holding `input` mixed to the output channels; empty
  // when that fails.
  virtual AudioBufferPtr MixBuffer(const AudioBuffer& input) = 0;

 protected:
  // Makes the formats from the channel counts, rate and types; leaves the processor unconfigured
  // when a count or the rate is 0, or when a count above 32 would need a channel mask.
  void ConfigureFormats();

  uint32_t _inputChannels = 0;
  uint32_t _outputChannels = 0;
  uint32_t _rate = 0;
  AudioCodecType _workingType = AudioCodecType::PCM32Float;
  AudioCodecType _outputType = AudioCodecType::PCM32Float;
  AudioFormatPtr _workingFormat;
  AudioFormatPtr _monoFormat;
  AudioFormatPtr _threeChannelFormat;
  AudioFormatPtr _outputFormat;
  bool _configurationNeeded = true;
};

class AudioStreamChannelMixer final : public AudioStreamChannelMixerBase {
 public:
  AudioBufferPtr MixBuffer(const AudioBuffer& input) override;

 private:
  AudioBufferPtr SixToStereo(const AudioBuffer& input, AudioBufferPtr output);
};

}  // namespace media
