#pragma once
// How a file of audio streams at one sample rate aligns a wanted position: cut down to a whole
// sample of that rate. A rate of 0 leaves the position as it is. A position that no sample
// count at the rate holds comes back as no position (a counter without a rate, a time without a
// base, NaN seconds), so that it cannot pass for another one. Values; any thread.

#include <cstdint>
#include <limits>

#include "media/time/media_time.h"
#include "media/time/sample_counter.h"

namespace media {

// `seconds` at `rate` in `at`, truncated as SetSeconds does, except that a product a rounding
// error short of a whole sample counts as that one: a position aligned to the rate, n / rate
// seconds, comes back as n. False, with `at` {0, rate}, when no sample count holds them.
inline bool SamplesAtSeconds(double seconds, uint32_t rate, SampleCounter& at) noexcept {
  at = {0, rate};
  if (!at.SetSeconds(seconds)) return false;
  if (at.Samples < std::numeric_limits<int64_t>::max() && SampleCounter(at.Samples + 1, rate).ToSeconds() <= seconds) {
    ++at.Samples;
  }
  return true;
}

// `position` at `rate`, rounded down.
inline SampleCounter AlignSamplesToRate(const SampleCounter& position, uint32_t rate) noexcept {
  if (rate == 0) return position;
  SampleCounter aligned(0, rate);
  if (!aligned.AssignRescaled(position)) return {};
  return aligned;
}

// `seconds` cut down to a whole sample at `rate` (n / rate seconds stay n samples, also when the
// product comes a rounding error short).
inline double AlignSecondsToRate(double seconds, uint32_t rate) noexcept {
  if (rate == 0) return seconds;
  SampleCounter aligned;
  if (!SamplesAtSeconds(seconds, rate, aligned)) return std::numeric_limits<double>::quiet_NaN();
  return aligned.ToSeconds();
}

// `time` in its own base, cut down to a whole sample at `rate`.
inline MediaTime AlignVideoTimeToRate(const MediaTime& time, uint32_t rate) noexcept {
  if (rate == 0) return time;
  SampleCounter samples(0, rate);
  MediaTime aligned(0, time.Base);
  if (!samples.SetFromTime(time) || !aligned.SetFromSampleCounter(samples)) return {};
  return aligned;
}

}  // namespace media
