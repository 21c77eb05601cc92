#pragma once
// The system's file times: 100 ns ticks since 1601-01-01 UTC, read from the clock in force.

#include <cstdint>

#include "foundation/fs/file_time.h"

// 100 ns ticks since 1601-01-01 UTC -> seconds since 1970 (low 32 bits) and nanoseconds.
fs::FileTime FileTimeToUnixTime(uint64_t fileTime) noexcept;
// The current UTC time as 100 ns ticks since 1601-01-01; returns true.
bool GetSystemFileTime(uint64_t& fileTime) noexcept;
