/*
 * Queues pushed frames unresampled in a swap buffer and does the resampling when the consumer
 * pulls. A push only reserves room and writes under the lock. A pull takes all waiting frames,
 * resamples them with the lock released, then locks again to store the output, serve the consumer
 * and let the control adjust the ratio. A sync error can arrive in that gap, so the state is
 * checked in both locked sections.
 */
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_pull.h"

#include <algorithm>

namespace Media {

// An empty result lets the push go on. True means its frames are discarded because one side has
// not started yet; false means a reinitialisation is still waiting for the next pull.
std::optional<bool> SoxrStretchBufferOnPull::PrePush() {
  if (NotStarted()) return true;
  if (_state == SoxrBufferState::ReinitRequested) return false;
  // Room for twice the store: a burst of the network's holds more than the store, and the pull
  // that takes it trims what stands above the target.
  if (_swap.GetCapacitySamples() < 2 * _capacitySamples) {
    _swap.SetUp(_channels, 2 * _capacitySamples / _channels);
    // Twice the swap buffer's room, so that the output can be longer than the input without
    // filling it.
    if (_outputScratch.size() < 4 * _capacitySamples) _outputScratch.resize(4 * _capacitySamples);
  }
  return std::nullopt;
}

SwapAudioBuffer::Reservation SoxrStretchBufferOnPull::Reserve(uint64_t frames, bool& result) {
  SwapAudioBuffer::Reservation reservation = _swap.Reserve(frames);
  if (!reservation.whole) {
    // The consumer has not come for twice the store's worth: the waiting frames go, and the
    // store is trimmed to the target when it next comes.
    const uint64_t dropped = PendingFrames() - reservation.frames;
    _swap.Empty();
    Dropped(dropped);
    reservation = _swap.Reserve(frames);
    if (LogEnabled()) LogLimited(_overflowLines, L": Total overflow (push)");
    result = false;
  }
  return reservation;
}

bool SoxrStretchBufferOnPull::PushWriter(const StretchBufferWriter& writer, uint64_t frames) {
  std::lock_guard lock(_mutex);
  if (const std::optional<bool> early = PrePush()) return *early;
  // Comes before the reservation, so the control sees the level without the new frames.
  Pushed(frames);
  bool result = true;
  const SwapAudioBuffer::Reservation reservation = Reserve(frames, result);
  if (reservation.frames != 0) {
    writer(reservation.data, media::SampleCounter(static_cast<int64_t>(reservation.frames), SampleRate()), media::SampleCounter(0, SampleRate()),
           dsp::AudioChannelPlacement::Interleaved, std::nullopt);
  }
  Transferred();
  return result;
}

bool SoxrStretchBufferOnPull::PushFloat(const float* samples, uint64_t frames) {
  std::lock_guard lock(_mutex);
  if (const std::optional<bool> early = PrePush()) return *early;
  Pushed(frames);
  bool result = true;
  const SwapAudioBuffer::Reservation reservation = Reserve(frames, result);
  std::copy_n(samples, _channels * reservation.frames, reservation.data);
  Transferred();
  return result;
}

uint64_t SoxrStretchBufferOnPull::PendingFrames() const noexcept { return _swap.GetFrames(); }

void SoxrStretchBufferOnPull::Store(const float* samples, uint64_t frames, uint64_t pull, bool& result) {
  // Done first, as it may remove enough new frames to avoid the overflow trim.
  PayBackSilence(samples, frames);
  if (frames == 0) return;
  if (FreeSamples() < _channels * frames) {
    // Keep what this pull takes.
    TrimForOverflow(samples, frames, pull);
    // While filling the store keeps its newest frames; only a running store runs over.
    if (_state != SoxrBufferState::Filling) {
      if (LogEnabled()) LogLimited(_pullOverflowLines, L": Total overflow (pull)");
      result = false;
    }
  }
  _store.Push(samples, _channels * frames);
}

bool SoxrStretchBufferOnPull::PullFloat(float* destination, uint64_t frames) {
  std::unique_lock lock(_mutex);
  if (NotStarted()) {
    Silence(destination, frames);
    return true;
  }
  bool result = true;
  if (_state == SoxrBufferState::ReinitRequested) {
    // Frames from before the sync error must not reach the resampler after it has been
    // reinitialised.
    _swap.Empty();
    result = false;
  }
  StateStep();
  const SwapAudioBuffer::Taken taken = _swap.Take();
  lock.unlock();

  // Resampling outside the lock: only this thread moves the resampler.
  const float* output = taken.data;
  // Without a resampler the frames are stored as they came.
  uint64_t produced = taken.frames;
  if (_resampler && taken.frames != 0) {
    const uint64_t room = _outputScratch.size() / _channels;
    uint64_t used = 0;
    const int64_t start = Now();
    _resampler->Process(taken.data, taken.frames, used, _outputScratch.data(), room, produced);
    ResamplingDone(start);
    if (used < taken.frames) {
      LogLimited(_resamplerLines, L": Resampler processed not the whole given buffer. This should never happen.");
    }
    if (produced == room) LogLimited(_resamplerLines, L": Resampler filled the whole given buffer. This should never happen.");
    output = _outputScratch.data();
  }

  lock.lock();
  // The output was made before a sync error that came in the meantime, so it is thrown away with
  // what was pushed since.
  if (_state == SoxrBufferState::ReinitRequested) {
    _swap.Empty();
    produced = 0;
    result = false;
  }
  StateStep();
  Store(output, produced, frames, result);
  // FillingPull may switch to running, but this pull still plays silence; the store is first read
  // by the next one.
  if (_state == SoxrBufferState::Filling) {
    FillingPull(frames);
    Silence(destination, frames);
    return result;
  }
  // Pop counts samples, so the result is divided back into frames.
  const uint64_t copied = _store.Pop(destination, _channels * frames) / _channels;
  Transferred();
  if (copied < frames) {
    PadForUnderflow(destination, copied, frames);
    if (LogEnabled()) LogLimited(_underflowLines, L": Total underflow");
    result = false;
  } else {
    PayBackTrim();
  }
  Pulled(frames);
  // Still on the pulling thread, where the resampler's ratio may be changed without disturbing a
  // run.
  HandleRatio(frames);
  return result;
}

}  // namespace Media
