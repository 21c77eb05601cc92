#pragma once
// Decibels to a linear amplitude factor: 10^(dB / 20).

#include <cmath>

namespace dsp {

inline double DbToLinear(double db) noexcept { return std::pow(10.0, db * 0.05); }
inline float DbToLinear(float db) noexcept { return std::pow(10.0f, db * 0.05f); }

}  // namespace dsp
