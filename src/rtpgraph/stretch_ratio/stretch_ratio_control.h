#pragma once
// Sets a stretch buffer's resampling ratio so that its store stays at the target fill while the
// producer's and the consumer's clocks drift apart. The ratio is r_fix × r_b: r_fix the measured
// real ratio of the producer's rate to the consumer's (1 when measuring is off), r_b a small
// correction that drains the fill's deviation from the target. A ratio above 1 makes the
// resampler produce fewer frames than it takes, so the store drains.
//
// The fill is the buffered frames weighted by the time they are held, so it follows the drift to
// well below a packet. With the estimator, r_fix and the fill it drains come from one filter
// that weighs every second by its confidence, so the ratio moves by small steps from the first
// seconds on, and r_b moves the pitch by at most kMaxDrainPpm around r_fix. Without it, r_b
// alone carries any drift and drains over a minute.
//
// It also tells the buffer where its fill stands, for the moments the buffer moves its level
// itself: when it starts running (after the fill has been watched for kStartSeconds of pulls, it
// is trimmed so that its mean is at the target), after an over- or underflow (silence played for
// want of frames counts as padding; an overflow trims away at least what stands above the
// target), and once a jump of either side's position is known (the frames it skipped count as a
// shift, and the fill is trimmed or padded to the target once). None of them touches the ratio or
// the rate measured so far: a stall of the machine is neither drift nor fill. From an underflow
// until the frames it stood for have come, the network is late, and the rate is measured from the
// rest of the second; a second that is late throughout only carries the rates on, so a network
// that stalls every second still has its clock measured.
//
// The soxr stretch buffer owns one and calls it under its lock: every change of its level from
// either side, and the ratio step on its resampling side (the thread that runs the resampler), so
// SetIoRatio never races Process. Only the current ratio is also read and set from other threads.
// Init allocates; nothing else does.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "rtpgraph/stretch_ratio/position_jump_watch.h"
#include "rtpgraph/stretch_ratio/fill_level_filter.h"
#include "rtpgraph/stretch_ratio/real_io_ratio_estimator.h"

namespace dsp {
class IAudioResamplerDirect;
}

struct StretchRatioSetup {
  uint32_t SampleRate = 16000;    // frames a second; not 0
  uint64_t TargetFrames = 0;      // the fill the control holds
  double InitialRatio = 1.0;      // the ratio to start from and return to on reinitialisation
  double MaxRatioChange = 0.05;   // the ratio stays within this fraction of the initial one
  bool RealIoRatioEnabled = false;
  bool RatioTrace = false;        // a trace line a second in the debug log
  std::wstring LogPrefix;         // the owning buffer's, put before the trace line
};

class StretchRatioControl {
 public:
  // r_b moves the pitch by at most this much around r_fix while the estimator runs, by at most
  // kDrainStepPpm a second, and drains a deviation over about kDrainSeconds.
  static constexpr double kMaxDrainPpm = 50;
  static constexpr double kDrainStepPpm = 5;
  static constexpr double kDrainSeconds = 90;
  // Pulls watched while filling before the buffer starts running.
  static constexpr double kStartSeconds = 0.5;

  // What a step did, for the owner's metrics.
  struct Step {
    bool updated = false;  // the once-a-second part ran
    double levelMs = 0;    // when updated: the median fill deviation in ms
    bool traced = false;   // when updated: the trace line went out (the ratio statistics want it)
  };

  // Starts from the initial ratio with empty history; replaces any earlier estimator.
  void Init(const StretchRatioSetup& setup);
  // The producer may now be another clock (a sync error): back to the initial ratio, the
  // resampler (when there is one) heading there over `slewFrames`, and every measurement anew.
  void Reinit(dsp::IAudioResamplerDirect* resampler, uint64_t slewFrames);

  // The buffer holds `level` frames after a push or a pull (from either side).
  void OnTransfer(uint64_t level) noexcept;
  // The buffer shifted itself by `frames` and now holds `level`: trimmed (negative) or padded
  // (positive).
  void OnShift(uint64_t level, int64_t frames) noexcept;
  // The buffer played `frames` of silence for want of frames and now holds `level`: a shift, and
  // the network is late until CaughtUp.
  void OnUnderflow(uint64_t level, uint64_t frames) noexcept;
  // The frames an underflow stood for have come, or are given up.
  void CaughtUp() noexcept;
  // While running: the consumer pulled, or the producer pushed, `frames` and the buffer now
  // holds `level`. When that side's position jumped (a device clock that restarted after a stall,
  // packets a stalled socket could not keep), the frames it skipped count as a shift and the
  // steady fill leaves the time out until the jump is known. Returns the frames skipped in all
  // once it is known (0 for a side that caught up, and until then): the buffer then trims or pads
  // its fill to the target once.
  int64_t OnPull(uint64_t level, uint64_t frames) noexcept;
  int64_t OnPush(uint64_t level, uint64_t frames) noexcept;

  // While filling: a pull of `frames` took nothing from the store, which holds `level`. True once
  // the fill has been watched long enough to start.
  bool OnFillingPull(uint64_t level, uint64_t frames) noexcept;
  // Frames to trim so that the fill's mean is at the target when running starts now (0 when it
  // is below); then Start.
  uint64_t StartExcess() const noexcept;
  void Start() noexcept;
  // Where the fill's mean stands now against the target, in frames: what an overflow trims at
  // least, and (below 0) what an underflow pads.
  int64_t Excess() const noexcept;

  // The control step after a transfer of `frames` frames on the resampling side in the buffer's
  // running state; `resampler` is null when the buffer passes samples through. Once a second of
  // audio it sets the ratio when it changed, and the resampler glides there over GlideFrames.
  Step HandleRatio(uint64_t frames, dsp::IAudioResamplerDirect* resampler);
  // A second of audio: the ratio moves to each new value over this many frames.
  uint64_t GlideFrames() const noexcept { return _setup.SampleRate; }

  double GetRatio() const noexcept { return _ratio.load(std::memory_order_relaxed); }
  void SetRatio(double ratio) noexcept { _ratio.store(ratio, std::memory_order_relaxed); }
  double GetInitialRatio() const noexcept { return _setup.InitialRatio; }
  // Null while the estimator is off.
  const RealIoRatioEstimator* GetEstimator() const noexcept { return _estimator.get(); }
  const FillLevelFilter& GetFillLevelFilter() const noexcept { return _fill; }

 private:
  // The initial ratio and nothing measured since.
  void Restart() noexcept;
  // What a side's watch told at `now`: frames that side skipped shift the fill by `sign` each
  // (the consumer's leave frames in, the producer's leave them out). Returns the frames the side
  // skipped in all once the jump is known.
  int64_t Account(const PositionJumpWatch::Report& report, FillLevelFilter::PauseReason reason, int64_t sign,
                  uint64_t level, uint64_t now) noexcept;
  void Trace(double rFix, double medMs, double meanMs, double rB, double ratio) const;

  StretchRatioSetup _setup;
  FillLevelFilter _fill;
  std::unique_ptr<RealIoRatioEstimator> _estimator;
  std::atomic<double> _ratio{1.0};
  // The ratio last handed to the resampler (which SetRatio does not tell), and the one it glided
  // from over the second since.
  double _applied = 1.0;
  double _appliedFrom = 1.0;
  // Frames pulled while filling since the first level was told.
  uint64_t _fillingPulled = 0;
  // The consumer's pulls and the producer's pushes while running.
  PositionJumpWatch _consumer;
  PositionJumpWatch _producer;
  // The steady fill's mean against the target as last measured (frames): set at the start, then
  // once a second.
  double _steady = 0;
  // r_b - 1 as last set.
  double _drain = 0;
};
