/*
 * Format dispatch is one table lookup per call, indexed by destination and then source format:
 * runs take the kernels of the active instruction-set level, while the single-sample reference
 * uses its own table of the plain rule.
 */
#include "convert/sample_run.h"

#include "convert/impl/kernel_set.h"
#include "convert/impl/sample_rule.h"

namespace convert {
namespace {

template <SampleFormat D, SampleFormat S>
void ConvertOne(void* dst, const void* src) noexcept {
  impl::ConvertSample<D, S>(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src));
}

using OneFn = void (*)(void*, const void*) noexcept;

template <SampleFormat D, SampleFormat S>
struct OneOf {
  static constexpr OneFn kFn = &ConvertOne<D, S>;
};

constexpr auto kReference = impl::MakePairTable<OneFn, OneOf>();

}  // namespace

// The returned pointer belongs to the level active at this call; a later change of level does not
// reach a pointer already held.
SampleRunFn GetSampleRunConverter(SampleFormat dstFormat, SampleFormat srcFormat) noexcept {
  return impl::ActiveKernels().run[impl::Index(dstFormat)][impl::Index(srcFormat)];
}

void ConvertSampleRun(void* dst, SampleFormat dstFormat, const void* src, SampleFormat srcFormat,
                      uint64_t count) noexcept {
  GetSampleRunConverter(dstFormat, srcFormat)(dst, src, count);
}

void ConvertSampleReference(void* dst, SampleFormat dstFormat, const void* src,
                            SampleFormat srcFormat) noexcept {
  kReference.fn[impl::Index(dstFormat)][impl::Index(srcFormat)](dst, src);
}

}  // namespace convert
