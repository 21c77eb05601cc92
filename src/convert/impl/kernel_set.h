#pragma once
// The run converters and 32-bit word de/interleavers of one instruction-set level, and the set
// the kernels use now. Tables are constant; switching sets is the test hook's business.

#include <cstdint>

#include "convert/sample_format.h"
#include "convert/sample_run.h"
#include "convert/simd_level.h"

namespace convert::impl {

// Interleaved to planar (or back) of 4-byte samples without conversion: planes of `frames`.
using WordLayoutFn = void (*)(void* dst, const void* src, uint64_t frames, uint32_t channels);

struct KernelSet {
  SampleRunFn run[kSampleFormatCount][kSampleFormatCount];  // [destination][source]
  WordLayoutFn deinterleaveWords;
  WordLayoutFn interleaveWords;
};

const KernelSet& ActiveKernels() noexcept;

// The set of one level; a level this build has no kernels for gives the best lower one.
const KernelSet& KernelsFor(SimdLevel level) noexcept;

// Portable word de/interleavers, also the tails and odd channel counts of the vector ones.
void ScalarDeinterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept;
void ScalarInterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept;

// Kernels of one level; each covers the heavy pairs (16-, 24- and 32-bit integer to and from
// 32-bit float) and finishes runs that do not fill a vector with the scalar rule.
#define TREVANNA_CONVERT_LEVEL_KERNELS                                                         \
  void F32FromS16(void* dst, const void* src, uint64_t count) noexcept;                        \
  void S16FromF32(void* dst, const void* src, uint64_t count) noexcept;                        \
  void F32FromS24(void* dst, const void* src, uint64_t count) noexcept;                        \
  void S24FromF32(void* dst, const void* src, uint64_t count) noexcept;                        \
  void F32FromS32(void* dst, const void* src, uint64_t count) noexcept;                        \
  void S32FromF32(void* dst, const void* src, uint64_t count) noexcept;                        \
  void DeinterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept; \
  void InterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept;

#if defined(__x86_64__) || defined(__i386__)
#define TREVANNA_CONVERT_X86 1
namespace sse2 {
TREVANNA_CONVERT_LEVEL_KERNELS
}
namespace avx2 {
TREVANNA_CONVERT_LEVEL_KERNELS
}
// AVX-512 (F, BW, VBMI) replaces only the float to 24-bit narrowing; the rest is AVX2's.
namespace avx512 {
void S24FromF32(void* dst, const void* src, uint64_t count) noexcept;
}
#endif
#undef TREVANNA_CONVERT_LEVEL_KERNELS

}  // namespace convert::impl
