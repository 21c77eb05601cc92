#pragma once
// Counts intervals of the performance counter: the steps between successive marks, or explicit
// start/end steps, with their count, smallest, largest (and when it happened), sum and the share
// of the covered span that the steps take. Updating, snapshotting and printing may run on
// different threads at the same time.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/statistics/sample_ranges.h"

class FixedText;

// The figures of an IntervalStatistic at one moment, already scaled to its unit.
struct IntervalStatisticSnapshot {
  std::shared_ptr<const std::wstring> name;
  int32_t steps = 0;
  int64_t min = 0;
  int64_t max = 0;
  int64_t avg = 0;
  int64_t sum = 0;
  int64_t span = 0;
  double ratio = 0.0;
  int64_t time_of_max = 0;  // 100-ns ticks since 1970 UTC; 0 = not set

  // Appends "<name>: steps=<n> max=<max> at HH:MM:SS avg=<avg> min=<min> ratio=<r>" (nothing
  // without a name, "<name>: steps=0" without steps) to fixed storage, without allocating: audio
  // threads build their reports with it.
  void Print(FixedText& out) const;
  // The same text on a stream, or as a string.
  std::wostream& Print(std::wostream& out) const;
  std::wstring ToString() const;
  // Writes the text through the process debug log's WriteAlways; allocates nothing once the log
  // is reached for an ASCII name.
  void Log() const;
};

std::wostream& operator<<(std::wostream& out, const IntervalStatisticSnapshot& snapshot);

class IntervalStatistic {
 public:
  explicit IntervalStatistic(std::wstring name);
  IntervalStatistic(const IntervalStatistic&) = delete;
  IntervalStatistic& operator=(const IntervalStatistic&) = delete;

  // Clears everything, marks included, and sets the scaling: figures are multiplied by `factor`
  // (when not 1.0) and then divided by `unit` (when above 1).
  void Setup(int32_t unit, double factor);
  // Clears the figures; the last mark stays, so counting by marks goes on across resets.
  void Reset();
  // Sets the last mark (and the first, when none) without counting.
  void Begin(int64_t ticks);
  // Counts the interval from the last mark to `ticks`.
  void Mark(int64_t ticks);
  // Counts one step from `start` to `end`; a start of 0 counts nothing.
  void AddStep(int64_t start, int64_t end);

  IntervalStatisticSnapshot TakeSnapshot(bool reset);
  // Snapshot, reset, then print the snapshot.
  std::wostream& PrintAndReset(std::wostream& out);
  // Snapshot, reset, then log the snapshot's text with WriteAlways.
  void LogAndReset();

 private:
  void ResetLocked();
  IntervalStatisticSnapshot SnapshotLocked() const;

  mutable std::mutex mutex_;
  const std::shared_ptr<const std::wstring> name_;
  LengthRange range_;  // the time of the largest starts as the time of the last reset
  int32_t unit_ = 1;
  double factor_ = 1.0;
  int64_t last_mark_ = 0;
  int64_t first_mark_ = 0;
  int64_t last_end_ = 0;
};
