// A plain sleep of the calling thread in real time, for polling loops that wait for another
// thread's flag. Waits on time that a test should be able to move use the clock (clock.h).
#pragma once

#include <cstdint>

// Sleeps `ms` milliseconds (0 yields the processor); returns true.
bool SleepMs(uint32_t ms) noexcept;
