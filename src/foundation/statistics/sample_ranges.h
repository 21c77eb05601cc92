#pragma once
// The arithmetic that the statistics and the client metrics share: how many samples came, their
// sum, the smallest and the largest, and the wall-clock time the largest came. The owners lock
// around them; these hold no lock of their own.

#include <cstdint>

#include "foundation/time/clock.h"

// Sampled values (a queue length, a level): the first sample is the smallest and the largest.
template <typename T>
struct SampleRange {
  uint64_t count = 0;
  T sum{};
  T min{};
  T max{};
  int64_t time_of_max = 0;  // 100-ns ticks since 1970 UTC

  void Add(T value) {
    if (count == 0) {
      sum = value;
      min = value;
      max = value;
      time_of_max = GetWallTime100ns();
      count = 1;
      return;
    }
    if (value < min) min = value;
    if (value > max) {
      max = value;
      time_of_max = GetWallTime100ns();
    }
    sum += value;
    ++count;
  }

  // Meaningful once a sample came.
  double Average() const { return static_cast<double>(sum) / static_cast<double>(count); }
};

// Measured lengths (durations, intervals between marks). The largest starts at 0, so only a
// positive length sets it and its time; the time stays whatever the owner set until then.
struct LengthRange {
  uint64_t count = 0;
  int64_t sum = 0;
  int64_t min = 0;  // meaningful once a length came
  int64_t max = 0;
  int64_t time_of_max = 0;  // 100-ns ticks since 1970 UTC

  void Add(int64_t length) {
    if (length > max) {
      max = length;
      time_of_max = GetWallTime100ns();
    }
    if (count == 0 || length < min) min = length;
    sum += length;
    ++count;
  }

  // Meaningful once a length came; rounded toward zero.
  int64_t Average() const { return sum / static_cast<int64_t>(count); }
  // The share of `span` that the lengths take; 0 for an empty span.
  double Ratio(int64_t span) const {
    return span == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(span);
  }
};
