#include "media/dsp/resample/rational_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace dsp {

namespace {

// Zero crossings of the sinc on each side, at the lower rate: the filter's length and delay.
constexpr uint64_t kZeroCrossings = 32;
// Stopband attenuation of the Kaiser window, in dB.
constexpr double kAttenuationDb = 90.0;
// The largest filter table, in coefficients (4 MB).
constexpr uint64_t kMaxCoefficients = uint64_t{1} << 20;

struct Terms {
  uint64_t up = 0;
  uint64_t down = 0;
  uint64_t taps = 0;
};

Terms TermsOf(uint32_t inRate, uint32_t outRate) {
  if (inRate == 0 || outRate == 0) return {};
  const uint64_t common = std::gcd(uint64_t{inRate}, uint64_t{outRate});
  Terms terms{outRate / common, inRate / common, 0};
  // Down: the filter spans as many zero crossings at the output's (lower) rate.
  terms.taps = (2 * kZeroCrossings * std::max(terms.up, terms.down) + terms.up - 1) / terms.up;
  return terms;
}

// The zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

bool RationalResampler::Supports(uint32_t inRate, uint32_t outRate) {
  const Terms terms = TermsOf(inRate, outRate);
  return terms.up > 0 && terms.up * terms.taps <= kMaxCoefficients;
}

bool RationalResampler::Init(uint32_t inRate, uint32_t outRate, uint32_t channels) {
  _channels = 0;
  _coefficients.clear();
  _history.clear();
  if (channels == 0 || !Supports(inRate, outRate)) return false;
  const Terms terms = TermsOf(inRate, outRate);
  _up = terms.up;
  _down = terms.down;
  _taps = static_cast<uint32_t>(terms.taps);
  _channels = channels;

  // The prototype low-pass at the input rate times _up: its Kaiser transition band ends at the
  // lower rate's Nyquist frequency, so that nothing above it folds back.
  const uint64_t length = _up * _taps;
  const double transition = (kAttenuationDb - 7.95) / (14.36 * static_cast<double>(length - 1));
  const double cutoff = 0.5 / static_cast<double>(std::max(_up, _down)) - transition / 2.0;
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  const double centre = static_cast<double>(length - 1) / 2.0;
  const double windowScale = 1.0 / BesselI0(beta);
  _coefficients.assign(length, 0.0f);
  std::vector<double> taps(_taps);
  for (uint64_t phase = 0; phase < _up; ++phase) {
    double sum = 0.0;
    for (uint32_t k = 0; k < _taps; ++k) {
      const double t = static_cast<double>(phase + k * _up) - centre;
      const double x = 2.0 * cutoff * t;
      const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double edge = t / centre;
      const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - edge * edge))) * windowScale;
      taps[k] = sinc * window;
      sum += taps[k];
    }
    // Each phase passes a constant unchanged.
    for (uint32_t k = 0; k < _taps; ++k) _coefficients[phase * _taps + k] = static_cast<float>(taps[k] / sum);
  }
  _history.assign(uint64_t{_channels} * 2 * _taps, 0.0f);
  Reset();
  return true;
}

void RationalResampler::Reset() {
  std::fill(_history.begin(), _history.end(), 0.0f);
  _newest = 0;
  _offset = _up;
}

uint64_t RationalResampler::MaxOutputFrames(uint64_t inFrames) const {
  return _down == 0 ? 0 : (inFrames * _up + _down - 1) / _down + 1;
}

uint64_t RationalResampler::Process(const float* in, uint64_t inFrames, float* out) {
  if (_channels == 0) return 0;
  uint64_t produced = 0;
  for (uint64_t frame = 0; frame < inFrames; ++frame) {
    _newest = (_newest == 0 ? _taps : _newest) - 1;
    for (uint32_t c = 0; c < _channels; ++c) {
      float* history = _history.data() + uint64_t{c} * 2 * _taps;
      history[_newest] = history[_newest + _taps] = in[frame * _channels + c];
    }
    for (_offset -= _up; _offset < _up; _offset += _down, ++produced) {
      const float* coefficients = _coefficients.data() + _offset * _taps;
      for (uint32_t c = 0; c < _channels; ++c) {
        const float* window = _history.data() + uint64_t{c} * 2 * _taps + _newest;
        double sum = 0.0;
        for (uint32_t k = 0; k < _taps; ++k) sum += double{coefficients[k]} * window[k];
        out[produced * _channels + c] = static_cast<float>(sum);
      }
    }
  }
  return produced;
}

}  // namespace dsp
