#pragma once
// Buffered resampler: converts audio between two sample rates and sample formats and keeps the
// converted frames in a queue of its own, from which the caller takes whole frames when it
// likes. Used by the stream resampler (fixed ratio) and the ASIO devices (one per direction and
// channel). No lock: one owner thread at a time.

#include <cstdint>

namespace dsp {

class IAudioResampler {
 public:
  virtual ~IAudioResampler() = default;

  // Drops the converter and the formats (back to the state after creation, keeping the
  // variable-rate flag, the maximum ratio, the ratio and the delay).
  virtual void Reset() = 0;
  // 16- or 32-bit integer or 32- or 64-bit float, interleaved or planar; any other format is
  // refused (false) and leaves 32-bit integer interleaved. The rate is always stored, the channel
  // count only when it is not 0.
  virtual bool SetInputFormat(uint32_t rate, uint32_t channels, uint32_t bitsPerSample,
                              bool isFloat, bool planar) = 0;
  virtual bool SetOutputFormat(uint32_t rate, uint32_t channels, uint32_t bitsPerSample,
                               bool isFloat, bool planar) = 0;
  // Creates the converter (0 channels count as 2; both sides must have the same count) and
  // pushes `primeFrames` frames of silence. `maxRatio` bounds the ratio in variable-rate mode.
  virtual bool Init(uint64_t primeFrames, bool variableRate, double maxRatio) = 0;
  // The converter's delay in output frames, as reported when it was created.
  virtual double GetDelay() = 0;
  // Converts `frames` input frames and appends the result to the queue. True for 0 frames;
  // false without a converter or on a converter error, keeping what was converted before it.
  virtual bool Push(const void* input, uint64_t frames) = 0;
  virtual void PushSilence(uint64_t frames) = 0;
  // Ends the input: appends what the converter still holds.
  virtual bool Drain() = 0;
  virtual uint64_t GetOutputFrames() = 0;
  // Copies and removes the first `frames` frames; false, with nothing removed, when fewer are
  // queued or the queue is empty.
  virtual bool ReadOutput(void* destination, uint64_t frames) = 0;
  // The first queued frame when at least `frames` are queued, else null. Valid until the queue
  // changes.
  virtual const void* PeekOutput(uint64_t frames) = 0;
  // Removes the first `frames` frames; when fewer are queued the whole queue goes and the answer
  // is false.
  virtual bool ConsumeOutput(uint64_t frames) = 0;
  // Empties the converter and the queue, keeping the configuration.
  virtual void Clear() = 0;
  // Input per output frame, reached over `slewFrames` output frames; applies in variable-rate
  // mode, and a ratio set before Init takes effect there.
  virtual bool SetIoRatio(double ratio, uint64_t slewFrames) = 0;
};

}  // namespace dsp
