#include "rtpgraph/stretch_ratio/real_io_ratio_estimator.h"

#include <algorithm>

void RealIoRatioEstimator::Init(uint32_t rate, double initialRatio) {
  _initialRatio = initialRatio;
  _meter.Init(rate, uint64_t{rate} * 1000, rate / 10);
  _estimates.Reset(100, initialRatio);
  _largestPush = 0;
  _pulled = 0;
}

void RealIoRatioEstimator::OnPushFrames(uint32_t frames) noexcept {
  _meter.AddCounted(frames);
  _largestPush = std::max(_largestPush, frames);
}

void RealIoRatioEstimator::OnPullFrames(uint32_t frames) noexcept {
  _pulled += frames;
  if (_meter.Push(frames) && Trusted()) _estimates.Push(_meter.GetRatio());
}

void RealIoRatioEstimator::Reset() noexcept {
  _meter.Reset();
  _estimates.Refill(_initialRatio);
  _largestPush = 0;
  _pulled = 0;
}
