#pragma once
// The tone tests' measure of a stretched 1 kHz tone: how far everything that is not the tone
// stays below it.

#include <vector>

namespace rtp_graph_test {

// Signal-to-noise ratio in dB of `samples` against the best-fitting sine (amplitude, phase,
// offset and frequency fitted, starting from `omega` radians a sample): the four-parameter sine
// fit, whose residual is everything that is not the tone.
double SineSnrDb(const std::vector<double>& samples, double omega);

}  // namespace rtp_graph_test
