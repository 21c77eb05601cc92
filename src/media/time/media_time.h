#pragma once
// A time counted in units of a time base: a file position, a duration, a video frame's
// presentation time. A cleared time has the invalid base {0, 0}. A value; any thread.

#include <cstdint>

#include "media/time/time_base.h"

namespace media {

struct SampleCounter;

struct MediaTime {
  int64_t Value = 0;
  TimeBase Base;

  constexpr MediaTime() noexcept = default;
  constexpr MediaTime(int64_t value, TimeBase base) noexcept : Value(value), Base(base) {}

  // The time in microseconds, rounded up (toward plus infinity); 0 with an invalid base or when
  // the result does not fit.
  int64_t ToMicroseconds() const noexcept;
  // Value x Num / Den; 0.0 with an invalid base.
  double ToSeconds() const noexcept;

  // Value = seconds / (Num / Den), truncated toward zero. False, and no change, with an invalid
  // base or when the quotient is not a finite number that fits.
  bool SetSeconds(double seconds) noexcept;
  // Takes `other`'s time in this base (rounded down). False, and no change, when either base is
  // invalid or the result does not fit.
  bool AssignRescaled(const MediaTime& other) noexcept;
  // Takes the counter's position in this base (rounded down). False, and no change, without a
  // counter rate, with an invalid base or when the result does not fit.
  bool SetFromSampleCounter(const SampleCounter& counter) noexcept;

  void Clear() noexcept { *this = {}; }
};

}  // namespace media
