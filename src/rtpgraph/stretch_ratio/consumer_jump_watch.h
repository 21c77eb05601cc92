#pragma once
// Watches a stretch buffer's consumer for a jump of its position. A device clock held for long
// (the machine stopped, a debugger, a burst of interrupts) either catches up with the periods
// that fell due, back to back, or restarts on a fresh grid and never pulls them: the emulation
// and routing clocks after more than twenty late periods, a sound card after an xrun. The
// producer went on meanwhile, so a restart raises the fill by the frames the consumer skipped,
// which is neither the clocks' drift nor the network, and must not be read as either.
//
// The consumer's lag is the time of a pull in frames of the buffer's rate less the frames pulled
// so far, that pull's included. Pulls on a steady grid keep it constant but for their lateness,
// which only adds; so its lowest value over the last second is where the grid stands. A pull
// that comes more than kGapSeconds (and four pulls' worth) after the one before opens the watch:
// each pull in it tells how far the lag then stands above the grid, and kSettleSeconds after the
// gap the watch closes with the lowest lag of the pulls since the catch-up, less the grid before
// the gap: the frames the consumer skipped. A consumer that caught up skipped nothing; a jump of
// less than kNoiseSeconds is none. Times are performance-counter ticks. Nothing allocates.

#include <cstdint>
#include <limits>

class ConsumerJumpWatch {
 public:
  static constexpr double kGapSeconds = 0.02;
  static constexpr double kSettleSeconds = 0.5;
  // The catch-up of a clock that fell behind comes back to back, within this after the gap.
  static constexpr double kCatchUpSeconds = 0.1;
  static constexpr double kNoiseSeconds = 0.001;

  // For a buffer of `rate` frames a second (0 is taken as 1), nothing seen.
  void Init(uint32_t rate);
  // Forgets every pull: the next one starts a new grid.
  void Clear() noexcept;

  struct Report {
    bool opened = false;  // this pull opened the watch
    bool closed = false;  // this pull closed it
    // Frames the consumer's lag moved above the grid since the last report: while the watch is
    // open, where it stands now; at the close, what it settled at (0 when it caught up).
    int64_t change = 0;
    // At the close: the frames the consumer skipped in all (0 when it caught up).
    int64_t jump = 0;
  };
  // A pull of `frames` at `ticks`.
  Report OnPull(uint64_t frames, uint64_t ticks) noexcept;
  bool IsOpen() const noexcept { return _open; }

 private:
  double Lag(uint64_t ticks) const noexcept;
  void NoteFloor(double lag, uint64_t ticks) noexcept;
  double Floor() const noexcept { return _floor < _previousFloor ? _floor : _previousFloor; }

  static constexpr double kNone = std::numeric_limits<double>::infinity();

  double _rate = 1;
  bool _started = false;
  uint64_t _origin = 0;      // ticks of the first pull: lags are measured from it
  uint64_t _lastPull = 0;    // ticks
  uint64_t _lastFrames = 0;
  uint64_t _pulled = 0;      // frames since the first pull, the last one's included
  // The lowest lag of the current and of the previous half second, and when the current began.
  double _floor = kNone;
  double _previousFloor = kNone;
  uint64_t _floorSince = 0;
  bool _open = false;
  uint64_t _gapEnd = 0;      // ticks of the pull that opened the watch
  double _gridBefore = 0;    // the lag's floor before the gap
  double _settledFloor = kNone;  // the lowest lag since the catch-up
  int64_t _reported = 0;     // frames above the grid last reported
};
