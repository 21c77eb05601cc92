#include "rtpgraph/stretch_ratio/consumer_jump_watch.h"

#include <algorithm>
#include <cmath>

#include "foundation/time/clock.h"

namespace {

constexpr double kTicksPerSecond = double(foundation::kTicksPerSecond);
// The lag's floor is taken over the current and the previous stretch of this long, so that it
// follows a consumer clock that drifts against the counter.
constexpr double kFloorSeconds = 0.5;

}  // namespace

void ConsumerJumpWatch::Init(uint32_t rate) {
  _rate = rate != 0 ? rate : 1;
  Clear();
}

void ConsumerJumpWatch::Clear() noexcept {
  _started = false;
  _origin = 0;
  _lastPull = 0;
  _lastFrames = 0;
  _pulled = 0;
  _floor = kNone;
  _previousFloor = kNone;
  _floorSince = 0;
  _open = false;
  _gapEnd = 0;
  _gridBefore = 0;
  _settledFloor = kNone;
  _reported = 0;
}

double ConsumerJumpWatch::Lag(uint64_t ticks) const noexcept {
  return double(ticks - _origin) * _rate / kTicksPerSecond - double(_pulled);
}

void ConsumerJumpWatch::NoteFloor(double lag, uint64_t ticks) noexcept {
  if (double(ticks - _floorSince) >= kFloorSeconds * kTicksPerSecond) {
    _previousFloor = _floor;
    _floor = lag;
    _floorSince = ticks;
  } else {
    _floor = std::min(_floor, lag);
  }
}

ConsumerJumpWatch::Report ConsumerJumpWatch::OnPull(uint64_t frames, uint64_t ticks) noexcept {
  Report report;
  if (!_started || ticks < _lastPull) {
    // The first pull, or a counter that went back (another clock put in force): a new grid.
    Clear();
    _started = true;
    _origin = ticks;
    _lastPull = ticks;
    _lastFrames = frames;
    _pulled = frames;
    _floorSince = ticks;
    NoteFloor(Lag(ticks), ticks);
    return report;
  }
  const double gap = double(ticks - _lastPull) / kTicksPerSecond;
  const double gapLimit = std::max(kGapSeconds, 4 * double(_lastFrames) / _rate);
  _pulled += frames;
  _lastPull = ticks;
  _lastFrames = frames;
  const double lag = Lag(ticks);
  if (gap > gapLimit) {
    // A second gap before the first settled starts the settling again from the same grid.
    if (!_open) _gridBefore = Floor();
    report.opened = !_open;
    _open = true;
    _gapEnd = ticks;
    _settledFloor = kNone;
  }
  if (!_open) {
    NoteFloor(lag, ticks);
    return report;
  }
  const double since = double(ticks - _gapEnd) / kTicksPerSecond;
  if (since >= kCatchUpSeconds) _settledFloor = std::min(_settledFloor, lag);
  int64_t standing = 0;
  if (since >= kSettleSeconds && _settledFloor != kNone) {
    standing = std::llround(_settledFloor - _gridBefore);
    if (std::abs(double(standing)) < kNoiseSeconds * _rate) standing = 0;
    report.closed = true;
    report.jump = standing;
    _open = false;
    _floor = _settledFloor;
    _previousFloor = _settledFloor;
    _floorSince = ticks;
  } else {
    // Lateness and periods still to be caught up with count until the watch settles.
    standing = std::max<int64_t>(0, std::llround(lag - _gridBefore));
  }
  report.change = standing - _reported;
  _reported = report.closed ? 0 : standing;
  return report;
}
