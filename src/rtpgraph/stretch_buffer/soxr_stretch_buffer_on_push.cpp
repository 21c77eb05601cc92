/*
 * Converts each push into scratch memory with no lock held, then takes _mutex to count the input,
 * step the state and append the result to the store. A pull runs under the same lock and reports
 * whether the store covered it whole; what is lacking is filled in. The two threads meet only in
 * the state kept under _mutex, while the scratch vectors belong to the pushing thread.
 */
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_push.h"

#include <algorithm>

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
    // A push before the start drops its samples and still counts as a success. The lock ends with
    // this block, so a pull can run during the resampling.
    std::lock_guard lock(_mutex);
    if (NotStarted()) return true;
  }
  // Resampling outside the lock: only this thread moves the resampler.
  const float* output = samples;
  uint64_t produced = frames;
  if (_resampler) {
    // Room for twice the input: 480 stereo frames give 2 * 2 * 480 = 1920 floats, or 960 output
    // frames. Without a resampler the input itself goes to the store.
    const uint64_t room = 2 * _channels * frames;
    if (_outputScratch.size() < room) _outputScratch.resize(room);
    uint64_t used = 0;
    const int64_t start = Now();
    _resampler->Process(samples, frames, used, _outputScratch.data(), _outputScratch.size() / _channels, produced);
    ResamplingDone(start);
    output = _outputScratch.data();
  }

  std::lock_guard lock(_mutex);
  Pushed(frames);
  // The input is already counted by Pushed, but with nothing to store the state step and the ratio
  // handling are left out.
  if (produced == 0) {
    if (_state == SoxrBufferState::Running) LogLimited(_resamplerLines, L": Zero output done. Probably this should never happen");
    return true;
  }
  StateStep();
  PayBackSilence(output, produced);
  bool result = true;
  // Compared in samples, not frames: 480 stereo frames need 960 free.
  if (FreeSamples() < _channels * produced) {
    TrimForOverflow(output, produced, 0);
    // While filling the store keeps its newest frames; only a running store runs over.
    if (_state != SoxrBufferState::Filling) {
      if (LogEnabled()) LogLimited(_overflowLines, L": Total overflow");
      result = false;
    }
  }
  _store.Push(output, _channels * produced);
  Transferred();
  HandleRatio(produced);
  return result;
}

bool SoxrStretchBufferOnPush::PullFloat(float* destination, uint64_t frames) {
  std::lock_guard lock(_mutex);
  if (NotStarted()) {
    Silence(destination, frames);
    return true;
  }
  // Both waiting states give silence, but only a requested reinitialisation answers true; filling
  // answers false.
  if (_state != SoxrBufferState::Running) {
    if (_state == SoxrBufferState::Filling) FillingPull(frames);
    Silence(destination, frames);
    return _state == SoxrBufferState::ReinitRequested;
  }
  // Pop counts samples. If 480 stereo frames are asked for and 600 samples come out, copied is
  // 300, the remaining 180 frames are padded and the pull answers false.
  const uint64_t copied = _store.Pop(destination, _channels * frames) / _channels;
  Transferred();
  const bool whole = copied == frames;
  if (whole) {
    PayBackTrim();
  } else {
    PadForUnderflow(destination, copied, frames);
    if (LogEnabled()) LogLimited(_underflowLines, L": Total underflow");
  }
  Pulled(frames);
  return whole;
}

}  // namespace Media
