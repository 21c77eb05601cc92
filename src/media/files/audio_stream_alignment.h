#pragma once
// How a file of audio streams at one sample rate aligns a wanted position: cut down to a whole
// sample of that rate. A rate of 0 leaves the position as it is. Values; any thread.

#include <cstdint>
#include <limits>

#include "media/time/media_time.h"
#include "media/time/sample_counter.h"

namespace media {

// `position` at `rate`, rounded down.
inline SampleCounter AlignSamplesToRate(const SampleCounter& position, uint32_t rate) noexcept {
  if (rate == 0) return position;
  SampleCounter aligned(0, rate);
  aligned.AssignRescaled(position);
  return aligned;
}

// `seconds` cut down to a whole sample at `rate`; NaN when no sample position at that rate holds
// them (not a number, infinite, or beyond what a sample count can hold).
inline double AlignSecondsToRate(double seconds, uint32_t rate) noexcept {
  if (rate == 0) return seconds;
  SampleCounter aligned(0, rate);
  if (!aligned.SetSeconds(seconds)) return std::numeric_limits<double>::quiet_NaN();
  return aligned.ToSeconds();
}

// `time` in its own base, cut down to a whole sample at `rate`.
inline MediaTime AlignVideoTimeToRate(const MediaTime& time, uint32_t rate) noexcept {
  if (rate == 0) return time;
  SampleCounter samples(0, rate);
  samples.SetFromTime(time);
  MediaTime aligned(0, time.Base);
  aligned.SetFromSampleCounter(samples);
  return aligned;
}

}  // namespace media
