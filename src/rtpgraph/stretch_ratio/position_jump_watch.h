#pragma once
// Watches one side of a stretch buffer, its consumer or its producer, for a jump of its
// position. A device clock held for long (the machine stopped, a debugger, a burst of interrupts)
// either catches up with the periods that fell due, back to back, or restarts on a fresh grid and
// never pulls them: the emulation and routing clocks after more than twenty late periods, a sound
// card after an xrun. A producer held as long loses what its socket's queue could not keep. The
// other side went on meanwhile, so the fill moves by the frames the side skipped, which is neither
// the clocks' drift nor the network's lateness, and must not be read as either.
//
// The side's lag is the time of a transfer in frames of the buffer's rate less the frames
// transferred so far, that transfer's included. Transfers on a steady grid keep it constant but
// for their lateness, which only adds; so its lowest value over the last second is where the grid
// stands. The watch opens on a gap: for the consumer, a pull more than kGapSeconds (and four
// pulls' worth) after the one before; for the producer, only when the consumer's opens, since the
// network's own lateness is the buffer's to settle and only a stall of the machine holds both.
// Each of the consumer's pulls while it is open tells how far the lag then stands above the grid;
// kSettleSeconds after the gap the watch closes with the lowest lag of the transfers since the
// catch-up, less the grid before the gap: the frames the side skipped. A side that caught up
// skipped nothing; a jump of less than kNoiseSeconds is none. Times are performance-counter
// ticks. Nothing allocates.

#include <cstdint>
#include <limits>

class PositionJumpWatch {
 public:
  static constexpr double kGapSeconds = 0.02;
  static constexpr double kSettleSeconds = 0.5;
  // The catch-up of a side that fell behind comes back to back, within this after the gap.
  static constexpr double kCatchUpSeconds = 0.1;
  static constexpr double kNoiseSeconds = 0.001;

  // kLeads: a gap of its own opens the watch, and the lag is told as it stands while open (the
  // consumer). kFollows: only Open opens it, and the jump is told once, at the close (the
  // producer); when its first transfer after Open comes only after kSettleSeconds, the side was
  // quiet for reasons of its own (the network), and the watch closes on nothing.
  enum class Role { kLeads, kFollows };

  // For a buffer of `rate` frames a second (0 is taken as 1), nothing seen.
  void Init(uint32_t rate, Role role);
  // Forgets every transfer: the next one starts a new grid.
  void Clear() noexcept;

  struct Report {
    bool opened = false;  // this transfer opened the watch
    bool closed = false;  // this transfer closed it
    // Frames the side's lag moved above the grid since the last report: while the watch is open,
    // where it stands now; at the close, what it settled at (0 when it caught up).
    int64_t change = 0;
    // At the close: the frames the side skipped in all (0 when it caught up).
    int64_t jump = 0;
  };
  // A transfer of `frames` at `ticks`.
  Report OnTransfer(uint64_t frames, uint64_t ticks) noexcept;
  // The other side jumped at `ticks`: this one is watched from its grid before. False when it was
  // open already, or has no grid yet.
  bool Open(uint64_t ticks) noexcept;
  bool IsOpen() const noexcept { return _open; }
  // No transfer has come for longer than a gap by `ticks`: the side is held now.
  bool IsOverdue(uint64_t ticks) const noexcept;

 private:
  double Lag(uint64_t ticks) const noexcept;
  // Opens the watch at `ticks` (true), or starts its settling again (false).
  bool Begin(uint64_t ticks) noexcept;
  // The longest time between two transfers that is not a gap, after the last one (seconds).
  double GapLimit() const noexcept;
  void NoteFloor(double lag, uint64_t ticks) noexcept;
  double Floor() const noexcept { return _floor < _previousFloor ? _floor : _previousFloor; }

  static constexpr double kNone = std::numeric_limits<double>::infinity();

  double _rate = 1;
  Role _role = Role::kLeads;
  bool _started = false;
  uint64_t _origin = 0;      // ticks of the first transfer: lags are measured from it
  uint64_t _last = 0;        // ticks of the last transfer
  uint64_t _lastFrames = 0;
  uint64_t _transferred = 0;  // frames since the first transfer, the last one's included
  // The lowest lag of the current and of the previous half second, and when the current began.
  double _floor = kNone;
  double _previousFloor = kNone;
  uint64_t _floorSince = 0;
  bool _open = false;
  bool _quiet = false;       // nothing transferred since the watch opened
  uint64_t _gapEnd = 0;      // ticks the watch opened
  double _gridBefore = 0;    // the lag's floor before the gap
  double _settledFloor = kNone;  // the lowest lag since the catch-up
  int64_t _reported = 0;     // frames above the grid last reported
};
