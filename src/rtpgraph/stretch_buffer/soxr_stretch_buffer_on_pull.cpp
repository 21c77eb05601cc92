#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_pull.h"

#include <algorithm>

namespace Media {

std::optional<bool> SoxrStretchBufferOnPull::PrePush(uint64_t frames) {
  FeedEstimatorPushed(frames);
  if (NotStarted()) return true;
  if (_state == SoxrBufferState::ReinitRequested) return false;
  if (_swap.GetCapacitySamples() < _capacitySamples) {
    _swap.SetUp(_channels, _capacitySamples / _channels);
    if (_outputScratch.size() < 2 * _capacitySamples) _outputScratch.resize(2 * _capacitySamples);
  }
  return std::nullopt;
}

SwapAudioBuffer::Reservation SoxrStretchBufferOnPull::Reserve(uint64_t frames, bool& result) {
  SwapAudioBuffer::Reservation reservation = _swap.Reserve(frames);
  if (!reservation.whole) {
    _swap.Empty();
    reservation.frames = 0;
    if (_state != SoxrBufferState::ReinitRequested) {
      _state = SoxrBufferState::ReinitRequested;
      if (LogEnabled()) Log(L": Total overflow (push)", 0);
    }
    result = false;
  }
  return reservation;
}

bool SoxrStretchBufferOnPull::PushWriter(const StretchBufferWriter& writer, uint64_t frames) {
  std::lock_guard lock(_mutex);
  if (const std::optional<bool> early = PrePush(frames)) return *early;
  bool result = true;
  const SwapAudioBuffer::Reservation reservation = Reserve(frames, result);
  if (reservation.frames != 0) {
    writer(reservation.data, media::SampleCounter(static_cast<int64_t>(reservation.frames), SampleRate()), media::SampleCounter(0, SampleRate()),
           dsp::AudioChannelPlacement::Interleaved, std::nullopt);
  }
  return result;
}

bool SoxrStretchBufferOnPull::PushFloat(const float* samples, uint64_t frames) {
  std::lock_guard lock(_mutex);
  if (const std::optional<bool> early = PrePush(frames)) return *early;
  bool result = true;
  const SwapAudioBuffer::Reservation reservation = Reserve(frames, result);
  std::copy_n(samples, _channels * reservation.frames, reservation.data);
  return result;
}

void SoxrStretchBufferOnPull::Store(const float* samples, uint64_t frames, bool& result) {
  if (frames == 0) return;
  if (FreeSamples() < _channels * frames) {
    _swap.Empty();
    const SoxrBufferState was = _state;
    Reinit();
    if (LogEnabled() && was != SoxrBufferState::Filling) Log(L": Total overflow (pull)", 0);
    result = false;
  }
  _store.Push(samples, _channels * frames);
}

bool SoxrStretchBufferOnPull::PullFloat(float* destination, uint64_t frames) {
  std::unique_lock lock(_mutex);
  FeedEstimatorPulled(frames);
  if (NotStarted()) {
    Silence(destination, frames);
    return true;
  }
  bool result = true;
  if (_state == SoxrBufferState::ReinitRequested) {
    _swap.Empty();
    result = false;
  }
  StateStep();
  const SwapAudioBuffer::Taken taken = _swap.Take();
  lock.unlock();

  // Resampling outside the lock: only this thread moves the resampler.
  const float* output = taken.data;
  uint64_t produced = taken.frames;
  if (_resampler && taken.frames != 0) {
    const uint64_t room = _outputScratch.size() / _channels;
    uint64_t used = 0;
    const int64_t start = Now();
    _resampler->Process(taken.data, taken.frames, used, _outputScratch.data(), room, produced);
    ResamplingDone(start);
    if (used < taken.frames) Log(L": Resampler processed not the whole given buffer. This should never happen.", 0);
    if (produced == room) Log(L": Resampler filled the whole given buffer. This should never happen.", 0);
    output = _outputScratch.data();
  }

  lock.lock();
  if (_state == SoxrBufferState::ReinitRequested) {
    _swap.Empty();
    produced = 0;
    result = false;
  }
  StateStep();
  Store(output, produced, result);
  if (_state == SoxrBufferState::Filling) {
    Silence(destination, frames);
    return result;
  }
  if (_store.GetCount() >= _channels * frames) {
    _store.Pop(destination, _channels * frames);
    HandleRatio(frames, _store.GetCount());
    return result;
  }
  Reinit();
  if (LogEnabled()) Log(L": Total underflow", 0);
  Silence(destination, frames);
  return false;
}

}  // namespace Media
