#pragma once
// A count of samples at a sample rate: an audio buffer's time stamp, a stream's position or
// length. A rate of 0 marks a counter without a time base, which converts to nothing. A value;
// any thread.

#include <cstdint>

namespace media {

struct MediaTime;

struct SampleCounter {
  int64_t Samples = 0;
  uint32_t Rate = 0;  // Hz

  constexpr SampleCounter() noexcept = default;
  constexpr SampleCounter(int64_t samples, uint32_t rate) noexcept : Samples(samples), Rate(rate) {}

  constexpr bool operator==(const SampleCounter&) const noexcept = default;

  // The same rate, `samples` further on.
  constexpr SampleCounter operator+(int64_t samples) const noexcept { return {Samples + samples, Rate}; }

  // The position in microseconds or milliseconds, rounded up (toward plus infinity); 0 without a
  // rate or when the result does not fit.
  int64_t ToMicroseconds() const noexcept;
  int64_t ToMilliseconds() const noexcept;
  // Samples / rate; 0.0 without a rate.
  double ToSeconds() const noexcept;

  // Takes `other`'s position at this counter's rate (rounded down), keeping the rate. False, and
  // no change, when either rate is 0 or the result does not fit.
  bool AssignRescaled(const SampleCounter& other) noexcept;
  // Takes the position of `time` at this counter's rate (rounded down). False, and no change,
  // without a rate, with an invalid time base or when the result does not fit.
  bool SetFromTime(const MediaTime& time) noexcept;
  // Samples = rate x seconds, truncated toward zero. False, and no change, without a rate or
  // when the product is not a finite number that fits.
  bool SetSeconds(double seconds) noexcept;

  void Clear() noexcept { *this = {}; }
};

}  // namespace media
