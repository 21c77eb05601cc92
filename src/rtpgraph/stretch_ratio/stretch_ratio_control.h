#pragma once
// Sets a stretch buffer's resampling ratio so that its store stays at the target fill while the
// producer's and the consumer's clocks drift apart. The ratio is r_fix × r_b: r_fix the measured
// real ratio of the producer's rate to the consumer's (1 when measuring is off), r_b a small
// correction that drains the fill's deviation from the target over about a minute. A ratio
// above 1 makes the resampler produce fewer frames than it takes, so the store drains.
//
// The soxr stretch buffer owns one and calls it under its lock on its resampling side (the
// thread that runs the resampler), so SetIoRatio never races Process. Only the current ratio is
// also read and set from other threads. Init allocates; the transfer path does not.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "rtpgraph/stretch_ratio/fill_level_filter.h"
#include "rtpgraph/stretch_ratio/real_io_ratio_estimator.h"

namespace dsp {
class IAudioResamplerDirect;
}

struct StretchRatioSetup {
  uint32_t SampleRate = 16000;    // frames a second; not 0
  uint32_t Channels = 1;          // not 0
  uint64_t TargetFrames = 0;      // the fill the control holds
  double InitialRatio = 1.0;      // the ratio to start from and return to on reinitialisation
  bool RealIoRatioEnabled = false;
  bool RatioTrace = false;        // a trace line a second in the debug log
  std::wstring LogPrefix;         // the owning buffer's, put before the trace line
};

class StretchRatioControl {
 public:
  // What a step did, for the owner's metrics.
  struct Step {
    bool updated = false;  // the once-a-second part ran
    double levelMs = 0;    // when updated: the median fill deviation in ms
    bool traced = false;   // when updated: the trace line went out (the ratio statistics want it)
  };

  // Starts from the initial ratio with empty history; replaces any earlier estimator.
  void Init(const StretchRatioSetup& setup);
  // Back to the initial ratio, the resampler (when there is one) heading there over
  // `slewFrames`; the fill history starts again, and the estimator too when `forgetRate` (the
  // producer may now be another clock). An over- or underflow leaves both clocks as they were,
  // so the rate measured so far stays. The second last updated stays.
  void Reinit(dsp::IAudioResamplerDirect* resampler, uint64_t slewFrames, bool forgetRate) noexcept;

  // Feed the estimator once both sides have moved more than two seconds of audio, counted by
  // the buffer since its reinitialisation, and from then on until the rate is forgotten: an
  // over- or underflow stops neither clock, and a pause in the feeding that began and ended a
  // transfer apart on the two sides would count up to a packet too many or too few with each
  // reinitialisation.
  void OnFramesPushed(uint64_t frames, uint64_t pushedTotal, uint64_t pulledTotal) noexcept;
  void OnFramesPulled(uint64_t frames, uint64_t pushedTotal, uint64_t pulledTotal) noexcept;

  // The control step after a transfer of `frames` frames in the buffer's running state, with
  // `storedSamples` samples in the store. Records the deviation; once a second of audio it sets
  // the ratio (and the resampler's, with a slew of 32 frames) when it changed.
  Step HandleRatio(uint64_t storedSamples, uint64_t frames, dsp::IAudioResamplerDirect* resampler);

  double GetRatio() const noexcept { return _ratio.load(std::memory_order_relaxed); }
  void SetRatio(double ratio) noexcept { _ratio.store(ratio, std::memory_order_relaxed); }
  double GetInitialRatio() const noexcept { return _setup.InitialRatio; }
  // Null while the estimator is off.
  const RealIoRatioEstimator* GetEstimator() const noexcept { return _estimator.get(); }
  const FillLevelFilter& GetFillLevelFilter() const noexcept { return _fill; }

 private:
  void Trace(double rFix, double medMs, double meanMs, double rB, double ratio) const;
  // Whether the estimator takes transfers now; opens once both totals pass two seconds.
  bool Feeding(uint64_t pushedTotal, uint64_t pulledTotal) noexcept;

  StretchRatioSetup _setup;
  FillLevelFilter _fill;
  std::unique_ptr<RealIoRatioEstimator> _estimator;
  std::atomic<double> _ratio{1.0};
  uint64_t _lastSecond = 0;
  bool _feeding = false;
};
