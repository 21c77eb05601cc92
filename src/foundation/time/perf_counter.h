// The performance-counter time base: the monotonic counter of the clock in force (see clock.h)
// in 100-ns ticks, its fixed frequency of 10 MHz and the conversions between ticks and units.
// Called on every event, packet and lock: nothing here allocates or locks on the real clock.
// Products are formed in 128 bits, so large tick counts do not wrap.
#pragma once

#include <cstdint>

// The counter now; 0 when it cannot be read.
uint64_t GetPerfCounter() noexcept;
// Ticks per second: always 10,000,000.
uint64_t GetPerfFrequency() noexcept;
// A 16-bit value folded from the counter now: x = high half ^ low half, then x ^ (x >> 16).
uint16_t GetPerfCounterSeed16() noexcept;

// The counter value `ms` milliseconds from now.
uint64_t PerfDeadlineAfterMs(uint64_t ms) noexcept;
// ms * frequency / 1000.
uint64_t MillisecondsToPerfTicks(uint64_t ms) noexcept;
// ticks * 1000000 / frequency, rounded down.
uint64_t PerfTicksToMicroseconds(uint64_t ticks) noexcept;
// ticks * 1000 / frequency, rounded down.
uint64_t PerfTicksToMilliseconds(uint64_t ticks) noexcept;

// The counter now as a time in 100-ns units, in microseconds and in milliseconds (rounded down).
uint64_t GetPerfTime100ns() noexcept;
uint64_t GetPerfTimeMicroseconds() noexcept;
uint64_t GetPerfTimeMilliseconds() noexcept;
