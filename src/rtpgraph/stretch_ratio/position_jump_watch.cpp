#include "rtpgraph/stretch_ratio/position_jump_watch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/time/clock.h"

namespace {

constexpr double kTicksPerSecond = double(foundation::kTicksPerSecond);
// The lag's floor is taken over the current and the previous stretch of this long, so that it
// follows a side's clock that drifts against the counter.
constexpr double kFloorSeconds = 0.5;

}  // namespace

void PositionJumpWatch::Init(uint32_t rate, Role role) {
  _rate = rate != 0 ? rate : 1;
  _role = role;
  Clear();
}

void PositionJumpWatch::Clear() noexcept {
  _started = false;
  _origin = 0;
  _last = 0;
  _lastFrames = 0;
  _transferred = 0;
  _floor = kNone;
  _previousFloor = kNone;
  _floorSince = 0;
  _open = false;
  _quiet = false;
  _gapEnd = 0;
  _gridBefore = 0;
  _settledFloor = kNone;
  _reported = 0;
}

double PositionJumpWatch::Lag(uint64_t ticks) const noexcept {
  return double(ticks - _origin) * _rate / kTicksPerSecond - double(_transferred);
}

bool PositionJumpWatch::Open(uint64_t ticks) noexcept { return _started && Begin(ticks); }

bool PositionJumpWatch::Begin(uint64_t ticks) noexcept {
  // A second gap before the first settled starts the settling again from the same grid.
  const bool opened = !_open;
  if (opened) _gridBefore = Floor();
  _open = true;
  _quiet = true;
  _gapEnd = ticks;
  _settledFloor = kNone;
  return opened;
}

double PositionJumpWatch::GapLimit() const noexcept { return std::max(kGapSeconds, 4 * double(_lastFrames) / _rate); }

bool PositionJumpWatch::IsOverdue(uint64_t ticks) const noexcept {
  return _started && ticks > _last && double(ticks - _last) / kTicksPerSecond > GapLimit();
}

void PositionJumpWatch::NoteFloor(double lag, uint64_t ticks) noexcept {
  if (double(ticks - _floorSince) >= kFloorSeconds * kTicksPerSecond) {
    _previousFloor = _floor;
    _floor = lag;
    _floorSince = ticks;
  } else {
    _floor = std::min(_floor, lag);
  }
}

PositionJumpWatch::Report PositionJumpWatch::OnTransfer(uint64_t frames, uint64_t ticks) noexcept {
  Report report;
  if (!_started || ticks < _last) {
    // The first transfer, or a counter that went back (another clock put in force): a new grid.
    Clear();
    _started = true;
    _origin = ticks;
    _last = ticks;
    _lastFrames = frames;
    _transferred = frames;
    _floorSince = ticks;
    NoteFloor(Lag(ticks), ticks);
    return report;
  }
  const double gap = double(ticks - _last) / kTicksPerSecond;
  const double gapLimit = GapLimit();
  _transferred += frames;
  _last = ticks;
  _lastFrames = frames;
  const double lag = Lag(ticks);
  if (_role == Role::kLeads && gap > gapLimit) report.opened = Begin(ticks);
  if (!_open) {
    NoteFloor(lag, ticks);
    return report;
  }
  const double since = double(ticks - _gapEnd) / kTicksPerSecond;
  const bool quiet = std::exchange(_quiet, false);
  if (_role == Role::kFollows && quiet && since > kSettleSeconds) {
    // Nothing came from this side while the other settled: the network is late, which the buffer
    // settles on its own, and this side's grid starts again here.
    report.closed = true;
    _open = false;
    _floor = lag;
    _previousFloor = kNone;
    _floorSince = ticks;
    return report;
  }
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
  } else if (_role == Role::kLeads) {
    // Lateness and transfers still to be caught up with count until the watch settles.
    standing = std::max<int64_t>(0, std::llround(lag - _gridBefore));
  }
  report.change = standing - _reported;
  _reported = report.closed ? 0 : standing;
  return report;
}
