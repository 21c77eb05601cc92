#pragma once
// Condenses a stretch buffer's fill deviation from its target into one value a second of audio:
// a ring of the last deviations (one per transfer, at most the rate's worth and never more than
// 10000) with their running sum, and a median over the last ten per-second means. Counts are in
// frames of the buffer's rate. Init allocates; the rest does not. Runs under the buffer's lock.

#include <cstdint>
#include <vector>

#include "media/dsp/median_filter.h"

class FillLevelFilter {
 public:
  static constexpr uint64_t kRingEntries = 10000;

  // Window and period of `rate` frames (a window of 10000 entries for a rate of 0); empty.
  void Init(uint32_t rate);
  // Empties the ring, the frame counts and the per-second medians; the capacity stays.
  void Clear() noexcept;
  // One transfer of `frames` frames that left the fill `deviation` frames from the target.
  void Push(int64_t deviation, uint64_t frames) noexcept;

  // Median of the last ten per-second means.
  double MedianDeviation() const noexcept { return _perSecond.Median(); }
  // Mean of the deviations in the ring; 0 when it is empty.
  double MeanDeviation() const noexcept;
  // Frames of every transfer since Init or Clear.
  uint64_t GetTotalFrames() const noexcept { return _total; }
  uint64_t GetCount() const noexcept { return _count; }

 private:
  struct Entry {
    int64_t deviation = 0;
    uint64_t weight = 0;
  };

  std::vector<Entry> _ring;
  uint64_t _start = 0;
  uint64_t _count = 0;
  int64_t _sum = 0;
  uint64_t _totalWeight = 0;
  uint64_t _window = 0;
  uint64_t _period = 0;
  uint64_t _accumulator = 0;
  uint64_t _total = 0;
  dsp::MedianFilter<double> _perSecond;
};
