#pragma once
// Corrects a soxr stretch buffer's set-up before Init uses it: rate, channels, size, target and
// the ratio tuning values each fall back to a working value, logged at level 0 as
// "<prefix>: Bad init parameter: <text>", followed by one line listing what needs attention.

#include <string>

#include "protocol/stream/stretch_buffer_setup.h"

namespace Media {

// The largest size a server may ask for; a larger one is corrected like the other values, so
// that the frame products cannot wrap or reserve gigabytes.
inline constexpr uint32_t kMaxStretchBufferSizeMs = 10000;
// The smallest size a buffer runs with, and what a smaller one (a server's 0 among them) becomes:
// a store with room for less than a packet or a device period plays nothing at all.
inline constexpr uint32_t kMinStretchBufferSizeMs = 10;
inline constexpr uint32_t kRaisedStretchBufferSizeMs = 20;

// Corrects `setup` in place and writes the lines behind `logPrefix`.
void CheckStretchBufferSetup(StretchBufferSetup& setup, const std::wstring& logPrefix);

}  // namespace Media
