#pragma once
// Measures the real ratio of a stretch buffer's producer rate to its consumer rate: frames pushed
// per frame pulled over the last 1000 seconds of pulled audio, in periods of a tenth of a second,
// and the median of the last 100 period estimates (about ten seconds of them) so that a burst or
// a stall does not move it. Init allocates; the rest does not. Runs under the buffer's lock.

#include <cstdint>

#include "media/dsp/median_filter.h"
#include "media/dsp/rate_ratio_meter.h"

class RealIoRatioEstimator {
 public:
  void Init(uint32_t rate, double initialRatio);
  // Frames pushed in by the producer.
  void OnPushFrames(uint32_t frames) noexcept;
  // Frames pulled out by the consumer: the time axis.
  void OnPullFrames(uint32_t frames) noexcept;
  // Forgets every measurement; the median starts again from the initial ratio.
  void Reset() noexcept;
  double Ratio() const noexcept { return _estimates.Median(); }

 private:
  dsp::RateRatioMeter _meter;
  dsp::MedianFilter<double> _estimates;
  double _initialRatio = 1.0;
};
