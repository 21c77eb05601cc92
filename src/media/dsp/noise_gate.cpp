/*
 * Gates one channel by its level. Process feeds each sample to the detector, whose high-pass
 * removes a constant offset before the envelope follows the magnitude, then compares the envelope
 * with the threshold to open the gate or run down the hold. Setup replaces the parameters but
 * leaves the detector history and gate state alone; Reset does the reverse.
 */
#include "media/dsp/noise_gate.h"

#include <algorithm>
#include <cmath>

#include "media/dsp/db_to_linear.h"

namespace dsp {
namespace {

constexpr double kEpsilon = 2.220446049250313e-15;

// The smoothing factor of a time constant of `ms` milliseconds at `rate`.
double Coefficient(double ms, uint32_t rate) noexcept {
  if (ms <= kEpsilon || rate == 0) return 1.0;
  // The share of the gap closed per sample: 28.953 ms at 48000 Hz is about 1390 samples, giving
  // roughly 0.00072.
  return 1.0 - std::max(kEpsilon, std::exp(-1.0 / (ms * 0.001 * rate)));
}

}  // namespace

void NoiseGate::LevelDetector::SetTimes(double attackMs, double releaseMs, uint32_t rate) noexcept {
  attack = Coefficient(attackMs, rate);
  release = Coefficient(releaseMs, rate);
  pole = 1.0 - std::max(kEpsilon, 31.41592653589793 / rate);
}

double NoiseGate::LevelDetector::Update(double x) noexcept {
  const double filtered = previousFiltered * pole + x - previousInput;
  previousInput = x;
  previousFiltered = filtered;
  const double rise = std::fabs(filtered) - envelope;
  envelope += (rise >= 0 ? attack : release) * rise;
  if (envelope < 0) envelope = 0;
  return envelope;
}

void NoiseGate::LevelDetector::Clear() noexcept {
  previousInput = 0;
  previousFiltered = 0;
  envelope = 0;
}

NoiseGate::NoiseGate() noexcept : _threshold(DbToLinear(-50.0)) {
  const NoiseGateParams defaults;
  _detector.SetTimes(defaults.AttackMs, defaults.ReleaseMs, _sampleRate);
}

bool NoiseGate::Setup(const NoiseGateParams& params) noexcept {
  // Written so that a NaN fails every comparison and is refused.
  if (params.SampleRate == 0 || !(params.ReleaseMs > 0) || !(params.AttackMs > 0) || !(params.HoldMs >= 0) ||
      !(params.ThresholdDb >= -130 && params.ThresholdDb <= -6)) {
    return false;
  }
  _sampleRate = params.SampleRate;
  _detector.SetTimes(params.AttackMs, params.ReleaseMs, params.SampleRate);
  _threshold = DbToLinear(params.ThresholdDb);
  const double hold = params.SampleRate * params.HoldMs / 1000.0;
  _hold = hold >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(hold);
  // Process decrements before it tests for zero, so a hold of 0 would wrap to the largest count.
  if (_hold == 0) _hold = 1;
  return true;
}

bool NoiseGate::Process(double sample) noexcept {
  const double level = _detector.Update(sample);
  if (level > _threshold) {
    if (!_open) {
      _open = true;
      _holdCounter = _hold;
    }
    return true;
  }
  if (!_open) return false;
  // Only samples at or below the threshold count down, and louder ones do not reload the counter:
  // with _hold 3 the third such sample closes the gate.
  if (--_holdCounter == 0) _open = false;
  return _open;
}

void NoiseGate::Reset() noexcept {
  _detector.Clear();
  _holdCounter = 0;
  _open = false;
}

}  // namespace dsp
