#pragma once
// Measures the real ratio of a stretch buffer's producer rate to its consumer rate: frames pushed
// per frame pulled over the last 1000 seconds of pulled audio, in periods of a tenth of a second,
// and the median of the last 100 period estimates (about ten seconds of them) so that a burst or
// a stall does not move it. Init allocates; the rest does not. Runs under the buffer's lock.
//
// Pushes arrive in whole packets, so after T seconds the pushed count is uncertain by about one
// push: an estimate over 5 s of 10 ms packets may be 2000 ppm off, far more than any real clock
// drift, and the ratio built on it would run the buffer over or dry. An estimate enters the
// median only once the pulled frames make that uncertainty at most kTrustedErrorPpm; until then
// the ratio stays the initial one and the fill-level term alone corrects.

#include <cstdint>

#include "media/dsp/median_filter.h"
#include "media/dsp/rate_ratio_meter.h"

class RealIoRatioEstimator {
 public:
  static constexpr uint64_t kTrustedErrorPpm = 100;

  void Init(uint32_t rate, double initialRatio);
  // Frames pushed in by the producer.
  void OnPushFrames(uint32_t frames) noexcept;
  // Frames pulled out by the consumer: the time axis.
  void OnPullFrames(uint32_t frames) noexcept;
  // Forgets every measurement; the median starts again from the initial ratio.
  void Reset() noexcept;
  double Ratio() const noexcept { return _estimates.Median(); }

 private:
  bool Trusted() const noexcept { return _pulled * kTrustedErrorPpm >= uint64_t{_largestPush} * 1000000; }

  dsp::RateRatioMeter _meter;
  dsp::MedianFilter<double> _estimates;
  double _initialRatio = 1.0;
  uint32_t _largestPush = 0;
  uint64_t _pulled = 0;
};
