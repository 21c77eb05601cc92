// A wait finer than the millisecond sleep, for the network and synchronisation loops: an
// absolute CLOCK_MONOTONIC sleep that resumes after signals. Allocates nothing.
#pragma once

#include <cstdint>

// Waits `us` microseconds of real time. Returns 0 when the time has passed, -1 when the wait
// failed.
int WaitMicroseconds(uint64_t us) noexcept;
