/*
 * Integrates a level that stays constant between events, weighted by ticks. Each event first calls
 * HoldUntil, which charges the time gone by to the old level, shift and pause bits, and only then
 * changes them. Transferred ends a second by frame count, turns the sums into means and clears
 * them.
 */
#include "rtpgraph/stretch_ratio/fill_level_filter.h"

#include <algorithm>

void FillLevelFilter::Init(uint32_t rate) {
  _rate = rate != 0 ? rate : 1;
  Clear();
}

void FillLevelFilter::Clear() {
  _level = 0;
  _shift = 0;
  _started = false;
  _paused = 0;
  _since = 0;
  _integral = 0;
  _steadyIntegral = 0;
  _elapsed = 0;
  _steadyElapsed = 0;
  _steadyMoment = 0;
  _total = 0;
  _secondStart = 0;
  _secondFrames = 0;
  _mean = 0;
  _steadyMean = 0;
  _steadyShare = 0;
  _steadyCentre = 0.5;
  _perSecond.Reset(kMedianSeconds);
}

void FillLevelFilter::HoldUntil(uint64_t ticks) noexcept {
  // Ticks not past _since add nothing, so the unsigned difference cannot wrap.
  if (_started && ticks > _since) {
    const double held = double(ticks - _since);
    _integral += double(_level) * held;
    if (!_paused) {
      _steadyIntegral += (double(_level) - double(_shift)) * held;
      _steadyElapsed += ticks - _since;
      // Midpoint times length: 10 ticks held from 20 add 25 × 10 = 250. _elapsed must still be the
      // hold's start here.
      _steadyMoment += (double(_elapsed) + held / 2) * held;
    }
    _elapsed += ticks - _since;
    _since = ticks;
  }
}

void FillLevelFilter::OnLevel(uint64_t level, uint64_t ticks) noexcept {
  HoldUntil(ticks);
  if (!_started) _since = ticks;
  _started = true;
  _level = level;
}

void FillLevelFilter::OnShift(uint64_t level, int64_t frames, uint64_t ticks) noexcept {
  OnLevel(level, ticks);
  // Added after OnLevel has charged the earlier time with the old shift. Trimming 500 to 400 adds
  // -100, so the steady fill stays 500.
  _shift += frames;
}

void FillLevelFilter::Pause(uint64_t ticks, PauseReason reason) noexcept {
  HoldUntil(ticks);
  _paused |= reason;
}

void FillLevelFilter::Resume(uint64_t ticks, PauseReason reason) noexcept {
  HoldUntil(ticks);
  _paused &= static_cast<uint8_t>(~reason);
}

void FillLevelFilter::Restart(uint64_t ticks) noexcept {
  HoldUntil(ticks);
  _since = std::max(_since, ticks);
  BeginSecond();
}

void FillLevelFilter::BeginSecond() noexcept {
  _integral = 0;
  _steadyIntegral = 0;
  _elapsed = 0;
  _steadyElapsed = 0;
  _steadyMoment = 0;
  _secondStart = _total;
}

double FillLevelFilter::SteadyMeanSoFar(uint64_t ticks) const noexcept {
  // Works on copies, so the hold still running is counted without being stored.
  double integral = _steadyIntegral;
  uint64_t elapsed = _steadyElapsed;
  if (_started && !_paused && ticks > _since) {
    integral += (double(_level) - double(_shift)) * double(ticks - _since);
    elapsed += ticks - _since;
  }
  // With no time gone by (a clock that stood still) the fill now stands for the mean.
  return elapsed != 0 ? integral / double(elapsed) : double(_level) - double(_shift);
}

bool FillLevelFilter::Transferred(uint64_t frames, uint64_t target, uint64_t ticks) noexcept {
  _total += frames;
  if (_total - _secondStart < _rate) return false;
  HoldUntil(ticks);
  const double level = _elapsed != 0 ? _integral / double(_elapsed) : double(_level);
  _steadyMean = SteadyMeanSoFar(ticks) - double(target);
  _steadyShare = _elapsed != 0 ? double(_steadyElapsed) / double(_elapsed) : (_paused ? 0.0 : 1.0);
  // With 1000 ticks and the last 400 paused, the moment is 180000: / 600 / 1000 gives 0.3.
  _steadyCentre = _steadyElapsed != 0 ? _steadyMoment / double(_steadyElapsed) / double(_elapsed) : 0.5;
  _mean = level - double(target);
  _perSecond.Push(_mean);
  // Includes the overshoot, which is not carried over: at rate 48000, transfers of 441 end the
  // second at 48069.
  _secondFrames = _total - _secondStart;
  BeginSecond();
  return true;
}
