#include "rtpgraph/stretch_ratio/real_io_ratio_estimator.h"

#include <algorithm>
#include <cmath>

namespace {

// How well the rate is known before anything is measured: the spread of two clocks.
constexpr double kInitialRatioDeviation = 300e-6;
// Noise of one second's mean fill (seconds): the network's jitter averaged over a second.
constexpr double kFillNoise = 0.2e-3;
// How far the fill may wander a second beyond what the rate explains, and the rate itself
// (clocks drift with temperature): variances gained a second.
constexpr double kFillWander = 1e-10;
constexpr double kRateWander = 1e-16;
// A second whose fill is further than this many standard deviations from what was expected is
// passed over (a burst, a stall), unless it is the kSurprisesToFollow-th such second in a row: the
// fill has then really moved. A young estimate follows, as far as the limit (it may be far from
// the rate); a settled one takes it as a step the rates did not make (a stall the buffer could not
// account for): the fill starts again from the reading, and the rate stays.
constexpr double kInnovationLimit = 3.0;
constexpr uint32_t kSurprisesToFollow = 3;
// Once one standard deviation of the rate is below kSettledDeviation the estimate is settled; from
// then on it stays within kMaxWalk of the settled estimate, which follows the estimate by at most
// kSettledSlew a second: clocks drift with temperature by a few ppm over minutes, never by tens in
// a minute, so a walk that fast is the fill misread and is held back.
constexpr double kSettledDeviation = 5e-6;
constexpr double kMaxWalk = 50e-6;
constexpr double kSettledSlew = 0.5e-6;
// The rate given out stays this many standard deviations short of the estimate, on the side of
// the initial ratio: a young estimate moves the ratio only as far as it is sure of.
constexpr double kConfidence = 1.5;

}  // namespace

void RealIoRatioEstimator::Init(double initialRatio, double maxChange) noexcept {
  _initialLog = std::log(initialRatio > 0 ? initialRatio : 1.0);
  _maxChange = maxChange;
  Reset();
}

void RealIoRatioEstimator::Reset() noexcept {
  _measured = false;
  _settled = false;
  _settledLog = 0;
  _surprises = 0;
  _fill = 0;
  _logRatio = _initialLog;
  _p00 = 0;
  _p01 = 0;
  _p11 = kInitialRatioDeviation * kInitialRatioDeviation;
}

void RealIoRatioEstimator::Update(std::optional<Reading> reading, double seconds, double appliedRatio) noexcept {
  if (!(seconds > 0) || !(appliedRatio > 0)) return;
  if (reading && (!std::isfinite(reading->fill) || !(reading->share > 0) || !std::isfinite(reading->centre))) return;
  const double applied = std::log(appliedRatio);
  if (!reading && !_measured) return;
  // The reading is the fill at the second's end less what it grew after the reading's middle.
  const double h1 = reading ? -(1 - std::clamp(reading->centre, 0.0, 1.0)) * seconds : 0.0;
  if (!_measured) {
    // The first reading gives the fill; the rate is still the initial one.
    _measured = true;
    _fill = reading->fill - h1 * (_logRatio - applied);
    _p00 = kFillNoise * kFillNoise / std::min(reading->share, 1.0);
    _p01 = 0;
    return;
  }
  // Prediction to the end of this second: the fill moved by what the rates say.
  _fill += (_logRatio - applied) * seconds;
  const double p00 = _p00 + 2 * seconds * _p01 + seconds * seconds * _p11 + kFillWander * seconds;
  const double p01 = _p01 + seconds * _p11;
  const double p11 = _p11 + kRateWander * seconds;
  if (!reading) {
    _p00 = p00;
    _p01 = p01;
    _p11 = p11;
    return;
  }
  const double fill = reading->fill;
  const double expected = _fill + h1 * (_logRatio - applied);
  const double ph0 = p00 + p01 * h1;
  const double ph1 = p01 + p11 * h1;
  // The jitter averages over less of a shorter reading.
  const double s = ph0 + h1 * ph1 + kFillNoise * kFillNoise / std::min(reading->share, 1.0);
  const double limit = kInnovationLimit * std::sqrt(s);
  const bool surprise = std::abs(fill - expected) > limit;
  if (surprise && ++_surprises < kSurprisesToFollow) {
    _p00 = p00;
    _p01 = p01;
    _p11 = p11;
    return;
  }
  if (surprise && _settled) {
    _surprises = 0;
    _fill = fill - h1 * (_logRatio - applied);
    _p00 = kFillNoise * kFillNoise / std::min(reading->share, 1.0);
    _p01 = 0;
    _p11 = p11;
    return;
  }
  // A young estimate that keeps being surprised is far from the rate: it follows, as far as the
  // limit.
  if (!surprise) _surprises = 0;
  const double innovation = std::clamp(fill - expected, -limit, limit);
  const double k0 = ph0 / s;
  const double k1 = ph1 / s;
  _fill += k0 * innovation;
  _logRatio += k1 * innovation;
  _p00 = p00 - k0 * s * k0;
  _p01 = p01 - k0 * s * k1;
  _p11 = p11 - k1 * s * k1;
  const double bound = std::log1p(_maxChange);
  _logRatio = std::clamp(_logRatio, _initialLog - bound, _initialLog + bound);
  HoldNearSettled(seconds);
}

void RealIoRatioEstimator::HoldNearSettled(double seconds) noexcept {
  if (!_settled) {
    _settled = RatioDeviation() < kSettledDeviation;
    _settledLog = _logRatio;
    return;
  }
  const double slew = kSettledSlew * seconds;
  _settledLog += std::clamp(_logRatio - _settledLog, -slew, slew);
  _logRatio = std::clamp(_logRatio, _settledLog - kMaxWalk, _settledLog + kMaxWalk);
}

double RealIoRatioEstimator::Ratio() const noexcept {
  const double moved = _logRatio - _initialLog;
  const double sure = std::max(0.0, std::abs(moved) - kConfidence * RatioDeviation());
  return std::exp(_initialLog + std::copysign(sure, moved));
}

double RealIoRatioEstimator::RatioDeviation() const noexcept { return std::sqrt(std::max(_p11, 0.0)); }
