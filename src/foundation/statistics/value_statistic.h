#pragma once
// Count, smallest, largest (and when it came) and average of sampled values, such as a queue
// length. Adding, snapshotting and printing may run on different threads at the same time.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/statistics/sample_ranges.h"

struct ValueStatisticSnapshot {
  std::shared_ptr<const std::wstring> name;
  uint64_t count = 0;
  double avg = 0.0;
  uint64_t min = 0;
  uint64_t max = 0;
  int64_t time_of_max = 0;  // 100-ns ticks since 1970 UTC; 0 = not set
  int32_t precision = 0;    // digits after the point of the average

  // "<name>: steps=<n> max=<max> at HH:MM:SS avg=<avg> min=<min>". With a count the stream is
  // switched to fixed notation with `precision` decimals, and keeps that setting.
  std::wostream& Print(std::wostream& out) const;
  std::wstring ToString() const;
};

std::wostream& operator<<(std::wostream& out, const ValueStatisticSnapshot& snapshot);

class ValueStatistic {
 public:
  // min, max and the average are multiplied by `scale` when it is not 1.0.
  ValueStatistic(std::wstring name, double scale, int32_t precision);
  ValueStatistic(const ValueStatistic&) = delete;
  ValueStatistic& operator=(const ValueStatistic&) = delete;

  void Add(uint64_t value);
  // The next Add starts afresh.
  void Clear();
  ValueStatisticSnapshot TakeSnapshot(bool clear);

 private:
  mutable std::mutex mutex_;
  const double scale_;
  const std::shared_ptr<const std::wstring> name_;
  const int32_t precision_;
  SampleRange<uint64_t> range_;
};
