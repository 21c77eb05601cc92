/*
 * Decides which kernel table conversions use. Processor detection runs once and its result is
 * cached, but a table stored by the test hook takes precedence. Both the level query and the table
 * lookup test the same forced pointer, so they follow the same choice.
 */
#include "convert/simd_level.h"

#include <atomic>

#include "convert/impl/kernel_set.h"

namespace convert {
namespace {

SimdLevel DetectLevel() noexcept {
#if TREVANNA_CONVERT_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    return SimdLevel::Avx512;
  }
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
  return SimdLevel::Sse2;
#else
  return SimdLevel::Scalar;
#endif
}

// Set only by the test hook; null means the detected best level.
std::atomic<const impl::KernelSet*> g_forced{nullptr};
// Read only while g_forced is non-null, so its initial value is never reported as a forced level.
std::atomic<SimdLevel> g_forcedLevel{SimdLevel::Scalar};

}  // namespace

SimdLevel BestSupportedSimdLevel() noexcept {
  static const SimdLevel best = DetectLevel();
  return best;
}

SimdLevel ActiveSimdLevel() noexcept {
  return g_forced.load(std::memory_order_acquire) != nullptr ? g_forcedLevel.load(std::memory_order_relaxed)
                                                             : BestSupportedSimdLevel();
}

SimdLevel SetSimdLevelForTesting(SimdLevel level) noexcept {
  const SimdLevel previous = ActiveSimdLevel();
  const SimdLevel best = BestSupportedSimdLevel();
  const SimdLevel chosen = static_cast<int>(level) > static_cast<int>(best) ? best : level;
  g_forcedLevel.store(chosen, std::memory_order_relaxed);
  // Stored last, with release order: a reader that sees this pointer through its acquire load also
  // sees the level written just before.
  g_forced.store(&impl::KernelsFor(chosen), std::memory_order_release);
  return previous;
}

namespace impl {

const KernelSet& ActiveKernels() noexcept {
  if (const KernelSet* forced = g_forced.load(std::memory_order_acquire)) return *forced;
  static const KernelSet& best = KernelsFor(BestSupportedSimdLevel());
  return best;
}

}  // namespace impl
}  // namespace convert
