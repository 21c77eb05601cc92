#pragma once
// Where a function that falls and then rises on an interval is least, by golden-section search:
// to fit a delay of a fraction of a sample.

namespace test_support {

// The point of [low, high] where `f` is least, to within (high - low) x 0.618^steps.
template <typename F>
double LeastOnInterval(F&& f, double low, double high, int steps) {
  for (int step = 0; step < steps; ++step) {
    const double a = low + (high - low) * 0.382, b = low + (high - low) * 0.618;
    if (f(a) < f(b)) {
      high = b;
    } else {
      low = a;
    }
  }
  return (low + high) / 2.0;
}

}  // namespace test_support
