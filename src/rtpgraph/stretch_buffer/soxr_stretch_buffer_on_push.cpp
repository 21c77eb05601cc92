#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_push.h"

namespace Media {

bool SoxrStretchBufferOnPush::PushWriter(const StretchBufferWriter& writer, uint64_t frames) {
  const uint64_t samples = _channels * frames;
  if (_writerScratch.size() < samples) _writerScratch.resize(samples);
  writer(_writerScratch.data(), media::SampleCounter(static_cast<int64_t>(frames), SampleRate()), media::SampleCounter(0, SampleRate()),
         dsp::AudioChannelPlacement::Interleaved, std::nullopt);
  return PushFloat(_writerScratch.data(), frames);
}

bool SoxrStretchBufferOnPush::PushFloat(const float* samples, uint64_t frames) {
  {
    std::lock_guard lock(_mutex);
    FeedEstimatorPushed(frames);
    if (NotStarted()) return true;
  }
  // Resampling outside the lock: only this thread moves the resampler.
  const float* output = samples;
  uint64_t produced = frames;
  if (_resampler) {
    const uint64_t room = 2 * _channels * frames;
    if (_outputScratch.size() < room) _outputScratch.resize(room);
    uint64_t used = 0;
    const int64_t start = Now();
    _resampler->Process(samples, frames, used, _outputScratch.data(), _outputScratch.size() / _channels, produced);
    ResamplingDone(start);
    output = _outputScratch.data();
  }

  std::lock_guard lock(_mutex);
  if (produced == 0) {
    if (_state == SoxrBufferState::Running) Log(L": Zero output done. Probably this should never happen", 0);
    return true;
  }
  StateStep();
  bool result = true;
  if (FreeSamples() < _channels * produced) {
    const SoxrBufferState was = _state;
    Reinit();
    if (LogEnabled() && was != SoxrBufferState::Filling) Log(L": Total overflow", 0);
    result = false;
  }
  // The store's level halfway through this push: the fill jumps by the push and drops by each
  // pull, and the midpoint of each jump, read at every push, averages to the fill the consumer
  // meets over time. The level before the push would hold the lowest point of that sawtooth at
  // the target, and the store half a push above it.
  HandleRatio(produced, _store.GetCount() + _channels * produced / 2);
  _store.Push(output, _channels * produced);
  // Running as soon as the store holds the target, not one push later: a producer that sends
  // a whole device period at once would otherwise start the buffer that period above it.
  StateStep();
  return result;
}

bool SoxrStretchBufferOnPush::PullFloat(float* destination, uint64_t frames) {
  std::lock_guard lock(_mutex);
  FeedEstimatorPulled(frames);
  if (NotStarted()) {
    Silence(destination, frames);
    return true;
  }
  if (_state != SoxrBufferState::Running) {
    Silence(destination, frames);
    return _state == SoxrBufferState::ReinitRequested;
  }
  if (_store.GetCount() >= _channels * frames) {
    _store.Pop(destination, _channels * frames);
    return true;
  }
  _state = SoxrBufferState::ReinitRequested;
  if (LogEnabled()) Log(L": Total underflow", 0);
  Silence(destination, frames);
  return false;
}

}  // namespace Media
