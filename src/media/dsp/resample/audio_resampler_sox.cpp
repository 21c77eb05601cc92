/*
 * Converts pushed blocks through libsoxr into a byte queue and hands the result out in whole
 * output frames. The format setters only record rates, channels and layouts; the converter takes
 * them up when Init creates it. Push and Drain append to the queue, while ReadOutput, PeekOutput
 * and ConsumeOutput work from its front. The queue itself knows no format, so frame counts come
 * from the current output channel count and sample width, which must therefore stay the same while
 * frames are queued.
 */
#include "media/dsp/resample/audio_resampler_sox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsp {
namespace {

constexpr uint32_t kRecipe = 4;
constexpr uint64_t kSilenceBlockBytes = 4096;
// Zero bytes are silence in all four accepted sample formats, so one block serves every input
// layout.
constexpr uint8_t kSilenceBlock[kSilenceBlockBytes] = {};
// Output frames asked of the converter per call while draining.
constexpr uint64_t kDrainChunkFrames = 4096;
// Callers get this pointer through GetLastError, so the text must outlive the call that failed; a
// literal does.
constexpr const char* kInternalError = "SoX resampler: internal processing error";

// One side's sample width and libsoxr layout; false, leaving 32-bit integer interleaved, for a
// format libsoxr does not take.
bool SetSide(uint32_t bitsPerSample, bool isFloat, bool planar, uint32_t& bytesPerSample,
             uint32_t& datatype) {
  bytesPerSample = 4;
  datatype = static_cast<uint32_t>(impl::SoxrDatatype::Int32);
  impl::SoxrDatatype type;
  if (isFloat && bitsPerSample == 32) {
    type = impl::SoxrDatatype::Float32;
  } else if (isFloat && bitsPerSample == 64) {
    type = impl::SoxrDatatype::Float64;
  } else if (!isFloat && bitsPerSample == 16) {
    type = impl::SoxrDatatype::Int16;
  } else if (!isFloat && bitsPerSample == 32) {
    type = impl::SoxrDatatype::Int32;
  } else {
    return false;
  }
  bytesPerSample = bitsPerSample / 8;
  // Planar is the same sample type plus the split flag, which Init tests and masks off again.
  datatype = static_cast<uint32_t>(type) + (planar ? impl::kSoxrSplit : 0);
  return true;
}

}  // namespace

// The constructor is private, which std::make_shared could not reach, hence the plain new.
std::shared_ptr<AudioResamplerSoX> AudioResamplerSoX::Create() {
  return std::shared_ptr<AudioResamplerSoX>(new AudioResamplerSoX());
}

void AudioResamplerSoX::Reset() {
  _soxr.Delete();
  _inputBytesPerSample = _outputBytesPerSample = 4;
  _inputDatatype = _outputDatatype = static_cast<uint32_t>(impl::SoxrDatatype::Int32);
  _inputRate = _outputRate = 0.0;
  _inputChannels = _outputChannels = 0;
  _queue.Clear();
}

bool AudioResamplerSoX::SetInputFormat(uint32_t rate, uint32_t channels, uint32_t bitsPerSample,
                                       bool isFloat, bool planar) {
  _inputRate = rate;
  if (channels != 0) _inputChannels = channels;
  return SetSide(bitsPerSample, isFloat, planar, _inputBytesPerSample, _inputDatatype);
}

bool AudioResamplerSoX::SetOutputFormat(uint32_t rate, uint32_t channels, uint32_t bitsPerSample,
                                        bool isFloat, bool planar) {
  _outputRate = rate;
  if (channels != 0) _outputChannels = channels;
  return SetSide(bitsPerSample, isFloat, planar, _outputBytesPerSample, _outputDatatype);
}

bool AudioResamplerSoX::Init(uint64_t primeFrames, bool variableRate, double maxRatio) {
  // The default is written to the fields, not just used here, because every later frame size
  // calculation multiplies by them.
  if (_inputChannels == 0) _inputChannels = 2;
  if (_outputChannels == 0) _outputChannels = 2;
  _queue.Clear();
  if (_inputChannels != _outputChannels) return false;
  _soxr.Delete();
  _maxRatio = maxRatio;
  _variableRate = variableRate;

  // libsoxr's split layouts take one pointer per channel, which a queue of whole frames cannot
  // offer; with one channel they are the interleaved layouts.
  const bool split = ((_inputDatatype | _outputDatatype) & impl::kSoxrSplit) != 0;
  if (split && _inputChannels > 1) return false;
  _settings.inputDatatype = _inputDatatype & ~impl::kSoxrSplit;
  _settings.outputDatatype = _outputDatatype & ~impl::kSoxrSplit;
  _settings.recipe = kRecipe;
  _settings.variableRate = variableRate;
  _settings.threads = 1;
  if (!_soxr.Create(_inputRate, _outputRate, _inputChannels, _settings)) return false;
  // Applies the ratio remembered by SetIoRatio, without a ramp, so that even the priming silence
  // is converted at it.
  if (_variableRate) _soxr.SetIoRatio(_ratio, 0);
  // Read before the silence goes in, because libsoxr reports its current delay, which changes once
  // it has taken input.
  _delay = _soxr.GetDelay();
  PushSilence(primeFrames);
  return true;
}

bool AudioResamplerSoX::Push(const void* input, uint64_t frames) {
  if (frames == 0) return true;
  if (!_soxr.IsOpen()) return false;

  // Output room: the frames the rates give, times the largest ratio in variable-rate mode, with
  // a margin; generous, and grown again should the converter still fill it.
  // (A format set after Init may have cleared the input rate.)
  const double rateRatio = _inputRate > 0.0 ? _outputRate / _inputRate : 1.0;
  // For 480 frames from 48000 to 96000 this gives 961, and the room becomes 961 + 60 + 16 = 1037
  // frames. In variable-rate mode with a maximum ratio of 2.0 the estimate doubles to 1922 and the
  // room is 2058.
  uint64_t estimate = static_cast<uint64_t>(std::floor(frames * rateRatio + 1.0));
  if (_variableRate) estimate = static_cast<uint64_t>(std::floor(estimate * _maxRatio));
  const uint64_t roomFrames = estimate + estimate / 16 + 16;

  const uint64_t inFrameBytes = uint64_t{_inputChannels} * _inputBytesPerSample;
  const uint64_t outFrameBytes = OutputFrameBytes();
  const auto* in = static_cast<const uint8_t*>(input);
  uint64_t room = roomFrames;
  for (;;) {
    uint8_t* out = _queue.Reserve(room * outFrameBytes);
    uint64_t used = 0, produced = 0;
    if (const char* error = _soxr.Process(in, frames, used, out, room, produced); error != nullptr) {
      _lastError = error;
      return false;
    }
    // Checked before the counts are used: committing more than was reserved would queue bytes
    // outside the reserved space, and subtracting too large a count would wrap the unsigned
    // remainders.
    if (produced > room || used > frames) {
      _lastError = kInternalError;
      return false;
    }
    _queue.Commit(produced * outFrameBytes);
    if (used == frames) return true;
    in += used * inFrameBytes;
    frames -= used;
    room -= produced;
    // The estimate was used up with input still left, so the next pass offers the full amount
    // again.
    if (room == 0) room = roomFrames;
  }
}

// Feeds the zero block through Push in pieces. Stereo 32-bit input has 8-byte frames, so a piece
// holds 512 frames and 1200 frames go in as 512, 512 and 176.
void AudioResamplerSoX::PushSilence(uint64_t frames) {
  const uint64_t inFrameBytes = uint64_t{_inputChannels} * _inputBytesPerSample;
  const uint64_t chunk = inFrameBytes != 0 ? kSilenceBlockBytes / inFrameBytes : 0;
  // With no channels set, or a frame larger than the block, no whole frame fits and the loop below
  // would never count down.
  if (chunk == 0) return;
  while (frames > 0) {
    const uint64_t n = std::min(frames, chunk);
    Push(kSilenceBlock, n);
    frames -= n;
  }
}

bool AudioResamplerSoX::Drain() {
  if (!_soxr.IsOpen()) return false;
  const uint64_t outFrameBytes = OutputFrameBytes();
  for (;;) {
    uint8_t* out = _queue.Reserve(kDrainChunkFrames * outFrameBytes);
    uint64_t used = 0, produced = 0;
    // A null input tells libsoxr that the input has ended, so it releases the frames it was
    // holding back.
    if (const char* error = _soxr.Process(nullptr, 0, used, out, kDrainChunkFrames, produced);
        error != nullptr) {
      _lastError = error;
      return false;
    }
    if (produced > kDrainChunkFrames) {
      _lastError = kInternalError;
      return false;
    }
    _queue.Commit(produced * outFrameBytes);
    // A chunk that is not filled means nothing is left. With 5000 frames held, the passes give
    // 4096 and 904; with exactly 4096, a second pass giving 0 ends the loop.
    if (produced < kDrainChunkFrames) return true;
  }
}

uint64_t AudioResamplerSoX::GetOutputFrames() {
  const uint64_t frameBytes = OutputFrameBytes();
  // The frame size is 0 until an output channel count is set, by SetOutputFormat or by Init.
  return frameBytes != 0 ? _queue.Size() / frameBytes : 0;
}

bool AudioResamplerSoX::ReadOutput(void* destination, uint64_t frames) {
  // The separate empty test matters for a request of 0 frames, which the count comparison alone
  // would let through.
  if (_queue.Empty() || GetOutputFrames() < frames) return false;
  const uint64_t bytes = frames * OutputFrameBytes();
  std::memcpy(destination, _queue.Data(), bytes);
  _queue.Consume(bytes);
  return true;
}

// Leaves the frames queued; ConsumeOutput removes them once the caller has finished with the
// pointer.
const void* AudioResamplerSoX::PeekOutput(uint64_t frames) {
  if (_queue.Empty() || GetOutputFrames() < frames) return nullptr;
  return _queue.Data();
}

bool AudioResamplerSoX::ConsumeOutput(uint64_t frames) {
  if (GetOutputFrames() < frames) {
    _queue.Clear();
    return false;
  }
  _queue.Consume(frames * OutputFrameBytes());
  // Unlike ReadOutput, asking for 0 frames of an empty queue succeeds here.
  return true;
}

// The silence that Init pushed is not pushed again, so a caller that relies on it must call
// PushSilence.
void AudioResamplerSoX::Clear() {
  _soxr.Clear();
  _queue.Clear();
}

bool AudioResamplerSoX::SetIoRatio(double ratio, uint64_t slewFrames) {
  // Kept even when it cannot be applied yet, so that Init can use it. The ramp length is not kept.
  _ratio = ratio;
  if (_variableRate && _soxr.IsOpen()) _soxr.SetIoRatio(ratio, slewFrames);
  return true;
}

uint64_t AudioResamplerSoX::GetQueueCapacityFrames() const noexcept {
  const uint64_t frameBytes = OutputFrameBytes();
  return frameBytes != 0 ? _queue.Capacity() / frameBytes : 0;
}

}  // namespace dsp
