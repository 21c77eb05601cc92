/*
 * Converts a time between its own base and microseconds, seconds, another base or a sample count.
 * The setters work out the result first and change Value only on success.
 */
#include "media/time/media_time.h"

#include "media/time/rescale.h"
#include "media/time/sample_counter.h"
#include "media/time/time_conversions.h"

namespace media {

int64_t MediaTime::ToMicroseconds() const noexcept {
  int64_t out = 0;
  // One unit of 1/48000 s is 20.83 microseconds and gives 21.
  if (!Base.IsValid() || !Rescale(Value, Base, {1, 1000000}, out, RescaleRounding::Up)) return 0;
  return out;
}

double MediaTime::ToSeconds() const noexcept {
  return Base.IsValid() ? Base.ToDouble() * static_cast<double>(Value) : 0.0;
}

bool MediaTime::SetSeconds(double seconds) noexcept {
  if (!Base.IsValid()) return false;
  // With base 1/25, 1.5 seconds is 37.5 units and gives 37; -1.5 gives -37.
  return impl::TruncateToInt64(seconds / Base.ToDouble(), Value);
}

bool MediaTime::AssignRescaled(const MediaTime& other) noexcept {
  if (!Base.IsValid() || !other.Base.IsValid()) return false;
  if (Base == other.Base) {
    Value = other.Value;
    return true;
  }
  int64_t out = 0;
  if (!Rescale(other.Value, other.Base, Base, out, RescaleRounding::Down)) return false;
  Value = out;
  return true;
}

bool MediaTime::SetFromSampleCounter(const SampleCounter& counter) noexcept {
  if (counter.Rate == 0 || !Base.IsValid()) return false;
  int64_t out = 0;
  // 1000 samples at 48000 in base 1/1000 are 20.83 units and give 20.
  if (!Rescale(counter.Samples, {1, counter.Rate}, Base, out, RescaleRounding::Down)) return false;
  Value = out;
  return true;
}

}  // namespace media
