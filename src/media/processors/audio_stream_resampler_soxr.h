#pragma once
// The stream resampler of a conversion chain: every buffer of its stream goes into a libsoxr
// engine (the buffered resampler of the dsp folder), and output comes in whole buffers of a fixed
// number of frames at the output rate, stamped from the first input buffer's time rescaled to
// the output rate and counted on by output frames. At the end of the data the engine is
// drained: what it holds goes out (the last buffer shorter), then the end mark, and the next
// input starts the engine afresh. One thread at a time.

#include <cstdint>
#include <memory>

#include "media/dsp/resample/audio_resampler.h"
#include "media/interfaces/audio_stream_resampler.h"
#include "media/processors/processor_link.h"

namespace media {

class AudioStreamResamplerBySoXr final : public AudioProcessor<IAudioStreamResampler> {
 public:
  AudioStreamResamplerBySoXr();

  void GetMediaData(MediaBuffer& buffer) override;
  // A planar or most-significant-byte-first type clears the sample type and is refused.
  AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) override;
  // Sets the output buffer length for its stream (0 changes nothing); answers the length in force.
  uint64_t SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) override;
  void Clear() override;
  void Reset() override;
  bool Configure(uint32_t channels, uint32_t inputRate, uint32_t outputRate) override;
  void Connect(MediaSourcePtr source) override;

 private:
  bool SetUp();
  // The next whole output buffer the engine holds; empty when it holds too few frames. Once
  // drained, a shorter last buffer too.
  AudioBufferPtr TakeOutput(bool drained);
  // After a drain: the next buffer of what the engine held, else the end mark.
  void HandOnDrained(MediaBuffer& buffer);

  uint32_t _inputRate = 0;
  uint32_t _outputRate = 0;
  uint32_t _channels = 0;
  AudioCodecType _sampleType = AudioCodecType::PCM32Float;
  uint64_t _framesPerBuffer = 1024;
  AudioFormatPtr _outputFormat;
  // The engine's own sample format: interleaved samples of this width and kind.
  AudioFormatPtr _engineFormat;
  int64_t _nextTimestamp = 0;
  std::shared_ptr<dsp::IAudioResampler> _engine;
  uint32_t _engineBits = 0;
  bool _engineFloat = false;
  bool _setUpNeeded = true;
  // Whether input went into the engine since it was set up or drained.
  bool _holdsInput = false;
  // The end mark that follows what the drained engine held; empty while none waits.
  MediaBuffer _end;
};

}  // namespace media
