#pragma once
// Which instruction set the run converters and float de/interleavers use. The best one the
// processor has is chosen at first use; tests and benchmarks may force a lower one.

#include <cstdint>

namespace convert {

// Avx512 needs the F, BW and VBMI extensions.
enum class SimdLevel : uint8_t { Scalar, Sse2, Avx2, Avx512 };

// The highest level this processor runs.
SimdLevel BestSupportedSimdLevel() noexcept;

// The level the kernels use now.
SimdLevel ActiveSimdLevel() noexcept;

// Test and benchmark hook: makes every later call use `level` (lowered to the best supported)
// and returns the level that was active. Not for use while conversions run on other threads.
SimdLevel SetSimdLevelForTesting(SimdLevel level) noexcept;

}  // namespace convert
