/*
 * Reads the performance counter and converts between its ticks and time units. Each reading goes
 * through GetPerfCounter, which asks the installed clock if there is one and the real clock
 * otherwise, so deadlines and seeds follow an installed clock too. The conversions share one
 * helper that multiplies before it divides: 19,999 ticks become 1 ms, the fraction being dropped.
 */
#include "foundation/time/perf_counter.h"

#include "foundation/time/clock.h"

uint64_t GetPerfCounter() noexcept {
  foundation::Clock* installed = foundation::InstalledClock();
  return installed != nullptr ? installed->PerfCounter() : foundation::RealClock::ReadPerfCounter();
}

uint64_t GetPerfFrequency() noexcept { return foundation::kTicksPerSecond; }

uint16_t GetPerfCounterSeed16() noexcept {
  // Both halves must come from one reading, since a second call could return a later count.
  const uint64_t v = GetPerfCounter();
  const uint32_t x = static_cast<uint32_t>(v >> 32) ^ static_cast<uint32_t>(v);
  return static_cast<uint16_t>(x ^ (x >> 16));
}

namespace {

__extension__ typedef unsigned __int128 UInt128;

// a * b / c with the product in 128 bits; the quotient is cut to 64 bits.
uint64_t MulDivU64(uint64_t a, uint64_t b, uint64_t c) noexcept {
  // The divisor must not be 0; the callers here pass non-zero constants.
  return static_cast<uint64_t>(static_cast<UInt128>(a) * b / c);
}

}  // namespace

uint64_t PerfDeadlineAfterMs(uint64_t ms) noexcept {
  return GetPerfCounter() + MillisecondsToPerfTicks(ms);
}

uint64_t MillisecondsToPerfTicks(uint64_t ms) noexcept {
  return MulDivU64(ms, foundation::kTicksPerSecond, 1000);
}

uint64_t PerfTicksToMicroseconds(uint64_t ticks) noexcept {
  return MulDivU64(ticks, 1'000'000, foundation::kTicksPerSecond);
}

uint64_t PerfTicksToMilliseconds(uint64_t ticks) noexcept {
  return MulDivU64(ticks, 1000, foundation::kTicksPerSecond);
}

// At 10 MHz the counter already counts 100-ns units.
uint64_t GetPerfTime100ns() noexcept { return GetPerfCounter(); }

uint64_t GetPerfTimeMicroseconds() noexcept { return GetPerfTime100ns() / 10; }

uint64_t GetPerfTimeMilliseconds() noexcept { return GetPerfCounter() / foundation::kTicksPerMillisecond; }
