/*
 * Measures how clean a tone is by fitting a sine to it and comparing the fit's power with the
 * residual's. SineSnrDb runs eight rounds of linear least squares; each builds 4×4 normal
 * equations, has Solve find the amplitudes, offset and frequency correction, and feeds them into
 * the next round.
 */
#include "support/sine_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rtp_graph_test {

namespace {

// Solves the 4×4 system `a` x = `b` by Gaussian elimination with partial pivoting.
std::array<double, 4> Solve(std::array<std::array<double, 4>, 4> a, std::array<double, 4> b) {
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int row = col + 1; row < 4; ++row) {
      if (std::abs(a[row][col]) > std::abs(a[pivot][col])) pivot = row;
    }
    // Swapping in the largest remaining entry keeps the division below away from zero or tiny
    // pivots.
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (int row = col + 1; row < 4; ++row) {
      const double factor = a[row][col] / a[col][col];
      for (int k = col; k < 4; ++k) a[row][k] -= factor * a[col][k];
      b[row] -= factor * b[col];
    }
  }
  std::array<double, 4> x{};
  for (int row = 3; row >= 0; --row) {
    double sum = b[row];
    for (int k = row + 1; k < 4; ++k) sum -= a[row][k] * x[k];
    x[row] = sum / a[row][row];
  }
  return x;
}

}  // namespace

double SineSnrDb(const std::vector<double>& samples, double omega) {
  double a = 0, b = 0, offset = 0;
  for (int iteration = 0; iteration < 8; ++iteration) {
    std::array<std::array<double, 4>, 4> normal{};
    std::array<double, 4> right{};
    for (size_t n = 0; n < samples.size(); ++n) {
      const double t = double(n);
      const double c = std::cos(omega * t), s = std::sin(omega * t);
      // The last term is the fitted sine's derivative by omega, which makes the frequency error a
      // linear unknown.
      const std::array<double, 4> row = {c, s, 1.0, t * (-a * s + b * c)};
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) normal[i][j] += row[i] * row[j];
        right[i] += row[i] * samples[n];
      }
    }
    // With a and b still 0 the fourth column is all zeros and the system singular; this row forces
    // x[3] to 0.
    if (iteration == 0) normal[3] = {0, 0, 0, 1}, right[3] = 0;  // no frequency step before A and B exist
    const std::array<double, 4> x = Solve(normal, right);
    a = x[0];
    b = x[1];
    offset = x[2];
    omega += x[3];
  }
  double noise = 0;
  for (size_t n = 0; n < samples.size(); ++n) {
    const double fitted = a * std::cos(omega * double(n)) + b * std::sin(omega * double(n)) + offset;
    noise += (samples[n] - fitted) * (samples[n] - fitted);
  }
  // A sine's mean square is half its squared amplitude: a = 1, b = 0 over 480 samples gives 240.
  const double signal = (a * a + b * b) / 2 * double(samples.size());
  return 10 * std::log10(signal / std::max(noise, 1e-30));
}

}  // namespace rtp_graph_test
