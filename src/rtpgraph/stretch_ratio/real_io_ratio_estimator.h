#pragma once
// Measures the real ratio of a stretch buffer's producer rate to its consumer rate from how its
// fill moves against the ratio the resampler applies: with the producer r times as fast as the
// consumer and the resampler taking in `ratio` frames for each it gives out, the fill grows by
// ln(r) - ln(ratio) seconds a second. A Kalman filter of two states, the fill (seconds from the
// target, trims and pads left out) and ln(r), takes one mean fill a second of audio, over the
// part of the second in which the network kept time, weighed by how much of the second that is. Its gains
// follow its confidence: the first seconds move the rate much, the later ones little, so the
// measured rate comes in from the first seconds and then steadies. A second whose fill is far
// from what the filter expected (a burst, a stall) is passed over; when three such seconds come in
// a row the fill has really moved: a young estimate follows as far as three standard deviations
// would take it, while for a settled one the move is a step, not drift, so the fill starts again
// from the reading and the rate stays. Once settled, the rate is held within 50 ppm of its settled value,
// which follows it by at most half a ppm a second. Nothing allocates. Runs under the buffer's lock.

#include <cstdint>
#include <optional>

class RealIoRatioEstimator {
 public:
  // Starts from `initialRatio`, believed to within some hundreds of ppm; the rate is kept within
  // `maxChange` (a fraction) of it.
  void Init(double initialRatio, double maxChange) noexcept;
  // Forgets every measurement.
  void Reset() noexcept;
  // What one second says of the fill: its mean, seconds from the target (trims and pads left
  // out), over `share` of the second whose time-weighted middle lies `centre` of the way into it.
  struct Reading {
    double fill = 0;
    double share = 1;
    double centre = 0.5;
  };

  // One second of audio, `seconds` long, while the resampler applied `appliedRatio`; without a
  // reading (the network kept no time in it) the filter only follows what the rates say.
  void Update(std::optional<Reading> reading, double seconds, double appliedRatio) noexcept;

  // The measured rate ratio, r_fix; the initial ratio before the first measurement.
  double Ratio() const noexcept;
  // The fill at the end of the last second, seconds from the target (trims and pads left out).
  double Fill() const noexcept { return _fill; }
  // One standard deviation of ln(Ratio()).
  double RatioDeviation() const noexcept;

 private:
  // After an update of `seconds`: settles the rate once it is known well enough, and then keeps it
  // near the settled value.
  void HoldNearSettled(double seconds) noexcept;

  double _initialLog = 0;
  double _maxChange = 0.05;
  bool _measured = false;
  // The rate settled once, and the settled log ratio that holds it near.
  bool _settled = false;
  double _settledLog = 0;
  uint32_t _surprises = 0;  // seconds in a row far from what was expected
  double _fill = 0;
  double _logRatio = 0;
  // Covariance of (fill, log ratio).
  double _p00 = 0;
  double _p01 = 0;
  double _p11 = 0;
};
