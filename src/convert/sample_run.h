#pragma once
// Run converters: a contiguous run of samples of one format into the same number of samples of
// another, by the one per-sample rule, vectorised where it pays. The building block of every
// other conversion. Stateless; any thread.

#include <cstdint>

#include "convert/sample_format.h"

namespace convert {

// Converts `count` consecutive samples; writes exactly count samples of the destination format.
// Identical formats copy bytes. Source and destination must not overlap.
using SampleRunFn = void (*)(void* dst, const void* src, uint64_t count);

// The run converter of one ordered pair, at the active instruction-set level.
SampleRunFn GetSampleRunConverter(SampleFormat dstFormat, SampleFormat srcFormat) noexcept;

void ConvertSampleRun(void* dst, SampleFormat dstFormat, const void* src, SampleFormat srcFormat,
                      uint64_t count) noexcept;

// The per-sample rule itself, one sample, never vectorised: the reference the fast paths match.
// Integer narrowing keeps the top bits (arithmetic shift); integer to float scales by
// 2^-(bits-1); float to integer scales by 2^(bits-1), saturates and truncates toward zero, and
// a NaN gives silence; 64- to 32-bit float rounds to nearest.
void ConvertSampleReference(void* dst, SampleFormat dstFormat, const void* src,
                            SampleFormat srcFormat) noexcept;

}  // namespace convert
