#include "foundation/time/system_file_time.h"

#include "foundation/time/clock.h"

namespace {

constexpr int64_t kTicks1601To1970 = 116444736000000000;
constexpr int64_t kSeconds1601To1970 = 11644473600;

}  // namespace

fs::FileTime FileTimeToUnixTime(uint64_t fileTime) noexcept {
  const int64_t ticks = static_cast<int64_t>(fileTime) - kTicks1601To1970;
  const int64_t seconds = ticks / foundation::kWallTicksPerSecond;
  fs::FileTime result;
  // Only the low 32 bits of the seconds are kept.
  result.seconds = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
  result.nanoseconds = static_cast<int32_t>((ticks % foundation::kWallTicksPerSecond) * 100);
  return result;
}

bool GetSystemFileTime(uint64_t& fileTime) noexcept {
  // The wall clock in force, so that a test's manual clock moves file times too.
  fileTime = static_cast<uint64_t>(GetWallTime100ns() +
                                   kSeconds1601To1970 * foundation::kWallTicksPerSecond);
  return true;
}
