/*
 * Turns the (bits, float flag) descriptions of the public functions into sample formats and hands
 * the whole block to the run converter as one flat count of samples. The entry points differ just
 * in which side is fixed at compile time; they share one helper that does the checking, so the
 * rule for unsupported types lives in one place. Nothing is kept between calls.
 */
#include "convert/element_convert.h"

#include <optional>

#include "convert/sample_format.h"
#include "convert/sample_run.h"

namespace convert {
namespace {

using F = SampleFormat;

// An empty optional stands for an unsupported type. Both sides are tested before the converter is
// called, so a refused call leaves the destination untouched.
bool Convert(void* dst, std::optional<F> dstFormat, const void* src, std::optional<F> srcFormat,
             uint64_t frames, uint32_t channels) noexcept {
  if (!dstFormat || !srcFormat) return false;
  // The layout plays no part, so 480 frames of 2 channels are simply 960 samples. The product is
  // formed in 64 bits because frames is 64-bit; a zero factor gives an empty run and still returns
  // true.
  ConvertSampleRun(dst, *dstFormat, src, *srcFormat, frames * channels);
  return true;
}

}  // namespace

bool ConvertSamples(void* dst, int32_t dstBits, bool dstFloat, const void* src, int32_t srcBits,
                    bool srcFloat, uint64_t frames, uint32_t channels) noexcept {
  return Convert(dst, ToSampleFormat(dstBits, dstFloat), src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

// A fixed destination format always fills its optional, so false can come from the source type
// alone. The source type follows the counts here, whereas ConvertSamples takes it before them.
bool ConvertSamplesToUInt8(void* dst, const void* src, uint64_t frames, uint32_t channels,
                           int32_t srcBits, bool srcFloat) noexcept {
  return Convert(dst, F::UInt8, src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

bool ConvertSamplesToInt16(void* dst, const void* src, uint64_t frames, uint32_t channels,
                           int32_t srcBits, bool srcFloat) noexcept {
  return Convert(dst, F::Int16, src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

bool ConvertSamplesToInt24(void* dst, const void* src, uint64_t frames, uint32_t channels,
                           int32_t srcBits, bool srcFloat) noexcept {
  return Convert(dst, F::Int24, src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

bool ConvertSamplesToInt32(void* dst, const void* src, uint64_t frames, uint32_t channels,
                           int32_t srcBits, bool srcFloat) noexcept {
  return Convert(dst, F::Int32, src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

bool ConvertSamplesToFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                             int32_t srcBits, bool srcFloat) noexcept {
  return Convert(dst, F::Float32, src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

bool ConvertSamplesToFloat64(double* dst, const void* src, uint64_t frames, uint32_t channels,
                             int32_t srcBits, bool srcFloat) noexcept {
  return Convert(dst, F::Float64, src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

// Here the source is the fixed side, so the destination type alone can cause false.
bool ConvertSamplesFromFloat32(void* dst, int32_t dstBits, bool dstFloat, const float* src,
                               uint64_t frames, uint32_t channels) noexcept {
  return Convert(dst, ToSampleFormat(dstBits, dstFloat), src, F::Float32, frames, channels);
}

}  // namespace convert
