/*
 * Converts a sample count to and from other time units by treating the rate as the time base {1,
 * Rate} and leaving the exact integer arithmetic to Rescale; only the conversions with seconds use
 * floating point. Integer results round up on the way out and down on the way in, so 1 sample at
 * 48000 Hz becomes 21 microseconds and those 21 microseconds become sample 1 again.
 */
#include "media/time/sample_counter.h"

#include "media/time/media_time.h"
#include "media/time/rescale.h"
#include "media/time/time_conversions.h"

namespace media {
namespace {

int64_t RescaledOrZero(int64_t samples, uint32_t rate, TimeBase to) noexcept {
  if (rate == 0) return 0;
  int64_t out = 0;
  // Rescale leaves INT64_MAX in out on overflow, so a failed call must not pass out through.
  return Rescale(samples, {1, rate}, to, out, RescaleRounding::Up) ? out : 0;
}

}  // namespace

int64_t SampleCounter::ToMicroseconds() const noexcept {
  return RescaledOrZero(Samples, Rate, {1, 1000000});
}

int64_t SampleCounter::ToMilliseconds() const noexcept { return RescaledOrZero(Samples, Rate, {1, 1000}); }

double SampleCounter::ToSeconds() const noexcept {
  return Rate != 0 ? static_cast<double>(Samples) / Rate : 0.0;
}

bool SampleCounter::AssignRescaled(const SampleCounter& other) noexcept {
  if (Rate == 0 || other.Rate == 0) return false;
  if (Rate == other.Rate) {
    Samples = other.Samples;
    return true;
  }
  int64_t out = 0;
  if (!Rescale(other.Samples, {1, other.Rate}, {1, Rate}, out, RescaleRounding::Down)) return false;
  Samples = out;
  return true;
}

bool SampleCounter::SetFromTime(const MediaTime& time) noexcept {
  if (Rate == 0 || !time.Base.IsValid()) return false;
  int64_t out = 0;
  if (!Rescale(time.Value, time.Base, {1, Rate}, out, RescaleRounding::Down)) return false;
  Samples = out;
  return true;
}

bool SampleCounter::SetSeconds(double seconds) noexcept {
  if (Rate == 0) return false;
  // TruncateToInt64 writes Samples only on success, which keeps the old count after a failure.
  return impl::TruncateToInt64(static_cast<double>(Rate) * seconds, Samples);
}

}  // namespace media
