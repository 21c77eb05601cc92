/*
 * Builds one constant table of kernels per instruction-set level and looks a table up by level.
 * Each set starts from the scalar kernels, which fill all format pairs, and a higher level then
 * replaces the entries it has faster code for, so no entry is left null. The portable word
 * de/interleavers that the scalar set points to are defined here too.
 */
#include "convert/impl/kernel_set.h"

#include <cstring>

#include "convert/impl/sample_rule.h"

namespace convert::impl {
namespace {

// Gives MakePairTable the scalar converter's address for a format pair, as a type with a kFn
// member.
template <SampleFormat D, SampleFormat S>
struct ScalarRunOf {
  static constexpr SampleRunFn kFn = &ScalarRun<D, S>;
};

constexpr int I(SampleFormat f) { return Index(f); }

constexpr KernelSet MakeScalarSet() {
  KernelSet set{};
  const auto table = MakePairTable<SampleRunFn, ScalarRunOf>();
  for (int d = 0; d < kSampleFormatCount; ++d) {
    for (int s = 0; s < kSampleFormatCount; ++s) set.run[d][s] = table.fn[d][s];
  }
  set.deinterleaveWords = &ScalarDeinterleaveWords;
  set.interleaveWords = &ScalarInterleaveWords;
  return set;
}

#if TREVANNA_CONVERT_X86
// Overrides the heavy pairs and the word layout changes with one level's kernels.
#define TREVANNA_CONVERT_LEVEL_SET(ns)                                              \
  constexpr KernelSet Make_##ns() {                                                 \
    KernelSet set = MakeScalarSet();                                                \
    set.run[I(SampleFormat::Float32)][I(SampleFormat::Int16)] = &ns::F32FromS16;    \
    set.run[I(SampleFormat::Int16)][I(SampleFormat::Float32)] = &ns::S16FromF32;    \
    set.run[I(SampleFormat::Float32)][I(SampleFormat::Int24)] = &ns::F32FromS24;    \
    set.run[I(SampleFormat::Int24)][I(SampleFormat::Float32)] = &ns::S24FromF32;    \
    set.run[I(SampleFormat::Float32)][I(SampleFormat::Int32)] = &ns::F32FromS32;    \
    set.run[I(SampleFormat::Int32)][I(SampleFormat::Float32)] = &ns::S32FromF32;    \
    set.deinterleaveWords = &ns::DeinterleaveWords;                                 \
    set.interleaveWords = &ns::InterleaveWords;                                     \
    return set;                                                                     \
  }
// Pairs the macro does not name, such as 16-bit to 24-bit integer, keep their scalar converter at
// these levels.
TREVANNA_CONVERT_LEVEL_SET(sse2)
TREVANNA_CONVERT_LEVEL_SET(avx2)
#undef TREVANNA_CONVERT_LEVEL_SET

constexpr KernelSet Make_avx512() {
  // Starting from the AVX2 set keeps its other converters and word kernels.
  KernelSet set = Make_avx2();
  set.run[I(SampleFormat::Int24)][I(SampleFormat::Float32)] = &avx512::S24FromF32;
  return set;
}

// KernelsFor uses the level's numeric value as the index, so the order here must follow the values
// of SimdLevel.
constexpr KernelSet kSets[] = {MakeScalarSet(), Make_sse2(), Make_avx2(), Make_avx512()};
#else
constexpr KernelSet kSets[] = {MakeScalarSet()};
#endif

constexpr int kLevelCount = static_cast<int>(sizeof kSets / sizeof kSets[0]);

}  // namespace

// Does not ask whether the processor supports the level; the caller must know that before running
// the kernels.
const KernelSet& KernelsFor(SimdLevel level) noexcept {
  const int index = static_cast<int>(level);
  // A level past the end gets the last set: in a build with the scalar set alone, level 2 gives
  // index 0.
  return kSets[index < kLevelCount ? index : kLevelCount - 1];
}

// Sample f of channel c moves from word f * channels + c to word c * frames + f: with 4 frames of
// 2 channels, frame 2 of channel 1 goes from word 5 to word 6. The blocks must not overlap, since
// writes would reach words not yet read.
void ScalarDeinterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (uint64_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      // memcpy copies the bits unchanged and needs no alignment, so any 4-byte sample type will
      // do.
      std::memcpy(d + (c * frames + f) * 4, s + (f * channels + c) * 4, 4);
    }
  }
}

// The inverse of the function above, with the two index formulas swapped; the same ban on overlap
// holds.
void ScalarInterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (uint64_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      std::memcpy(d + (f * channels + c) * 4, s + (c * frames + f) * 4, 4);
    }
  }
}

}  // namespace convert::impl
