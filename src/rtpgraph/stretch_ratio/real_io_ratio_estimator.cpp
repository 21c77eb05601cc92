#include "rtpgraph/stretch_ratio/real_io_ratio_estimator.h"

void RealIoRatioEstimator::Init(uint32_t rate, double initialRatio) {
  _initialRatio = initialRatio;
  _meter.Init(rate, uint64_t{rate} * 1000, rate / 10);
  _estimates.Reset(100, initialRatio);
}

void RealIoRatioEstimator::OnPushFrames(uint32_t frames) noexcept { _meter.AddCounted(frames); }

void RealIoRatioEstimator::OnPullFrames(uint32_t frames) noexcept {
  if (_meter.Push(frames)) _estimates.Push(_meter.GetRatio());
}

void RealIoRatioEstimator::Reset() noexcept {
  _meter.Reset();
  _estimates.Refill(_initialRatio);
}
