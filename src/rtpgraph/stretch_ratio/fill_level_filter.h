#pragma once
// Measures a stretch buffer's fill between its transfers: the frames it holds, weighted by the
// time they are held (on the performance counter of the clock in force), condensed into one mean
// a second of audio, and the median of the last ten such means. Packets arrive whole, so the
// level read at any one transfer jumps by a packet as the push and pull grids slide past each
// other; its mean over time moves with their phase, to well below a packet.
//
// It also keeps the shift: what the buffer did to its level besides the transfers (frames it
// trimmed, silence it padded or played for want of frames, frames a pull did not take while it
// filled). The level less the shift is the steady fill, which moves only with the two clocks and
// the network; the rate is measured from it, and its mean plus the shift now is where the fill
// stands. While the network is late past an underflow the steady fill only tells how late it is,
// so its mean leaves that time out (Pause to Resume); the share of the second it covers and where
// its middle lies go with it. Counts are in frames of the buffer's rate. Init allocates; the rest does not. Runs
// under the buffer's lock.

#include <cstdint>

#include "media/dsp/median_filter.h"

class FillLevelFilter {
 public:
  static constexpr uint32_t kMedianSeconds = 10;

  // Empty, for a buffer of `rate` frames a second (0 is taken as 1).
  void Init(uint32_t rate);
  // Forgets every level, shift and second; the rate stays.
  void Clear();

  // The buffer holds `level` frames at `ticks` after a transfer; or after it shifted itself by
  // `frames` (negative: frames gone, positive: frames added or not taken).
  void OnLevel(uint64_t level, uint64_t ticks) noexcept;
  void OnShift(uint64_t level, int64_t frames, uint64_t ticks) noexcept;

  // Why the steady fill's mean leaves time out: the network is late past an underflow, or the
  // consumer's or the producer's position jumped and the frames it skipped are still being
  // counted.
  enum PauseReason : uint8_t { kNetworkLate = 1, kConsumerJump = 2, kProducerJump = 4 };
  // From `ticks` on the steady fill's mean leaves the time out, until every reason given is
  // resumed.
  void Pause(uint64_t ticks, PauseReason reason) noexcept;
  void Resume(uint64_t ticks, PauseReason reason) noexcept;

  // The mean is taken from `ticks` on: the current second begins here.
  void Restart(uint64_t ticks) noexcept;
  // The steady fill's mean since the current second began, weighted by time and leaving paused
  // time out (frames); the fill now when there is none.
  double SteadyMeanSoFar(uint64_t ticks) const noexcept;

  // `frames` more went through the resampling side by `ticks`. True when that completes a second
  // of audio: its means (against `target`) are then the ones below.
  bool Transferred(uint64_t frames, uint64_t target, uint64_t ticks) noexcept;

  // Frames from the target: the median of the last ten seconds' means, the last second's mean,
  // and the last second's steady mean.
  double MedianDeviation() const noexcept { return _perSecond.Median(); }
  double MeanDeviation() const noexcept { return _mean; }
  double SteadyDeviation() const noexcept { return _steadyMean; }
  // The share of the last second the steady mean covers (0 when it was all paused), and where the
  // middle of that time lies, as a share of the second from its start.
  double SteadyShare() const noexcept { return _steadyShare; }
  double SteadyCentre() const noexcept { return _steadyCentre; }
  int64_t GetShift() const noexcept { return _shift; }
  // A level was told since Clear.
  bool HasLevel() const noexcept { return _started; }
  // Audio frames in the last complete second (a second and up to one transfer).
  uint64_t GetSecondFrames() const noexcept { return _secondFrames; }
  uint64_t GetTotalFrames() const noexcept { return _total; }

 private:
  // The integrals of the level and of the steady fill held up to `ticks`.
  void HoldUntil(uint64_t ticks) noexcept;
  // The integrals start again for a new second.
  void BeginSecond() noexcept;

  uint64_t _rate = 1;
  uint64_t _level = 0;
  int64_t _shift = 0;
  bool _started = false;       // a level was told since Clear
  uint8_t _paused = 0;         // the reasons the steady integral stands still
  uint64_t _since = 0;         // ticks up to which the integrals run
  double _integral = 0;        // level × ticks over the current second
  double _steadyIntegral = 0;  // (level - shift) × ticks
  uint64_t _elapsed = 0;       // ticks of the current second
  uint64_t _steadyElapsed = 0;  // of them not paused
  double _steadyMoment = 0;    // ticks into the second, integrated over those not paused
  uint64_t _total = 0;         // frames transferred since Clear
  uint64_t _secondStart = 0;   // _total when the current second began
  uint64_t _secondFrames = 0;
  double _mean = 0;
  double _steadyMean = 0;
  double _steadyShare = 0;
  double _steadyCentre = 0.5;
  dsp::MedianFilter<double> _perSecond;
};
