// SSE2 run converters and word de/interleavers: the x86-64 baseline, 8 samples per step.
#include "convert/impl/kernel_set.h"

#if TREVANNA_CONVERT_X86
#include <emmintrin.h>

#include "convert/impl/sample_rule.h"

namespace convert::impl::sse2 {
namespace {

using F = SampleFormat;

// Unaligned loads and stores throughout, because a step of eight 24-bit samples advances 24 bytes
// and so can't keep a pointer on a 16-byte boundary.
inline __m128 LoadF(const uint8_t* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
inline void StoreF(uint8_t* p, __m128 v) { _mm_storeu_ps(reinterpret_cast<float*>(p), v); }
inline __m128i LoadI(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreI(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// NaN lanes become 0.0 so that they convert to silence.
inline __m128 ZeroNaN(__m128 x) { return _mm_and_ps(x, _mm_cmpord_ps(x, x)); }

// x scaled by 2^(bits-1), limited to the range of a narrower-than-32-bit format, truncated.
inline __m128i ToIntClamped(__m128 x, float scale, float hi) {
  // NaN has to go before the clamp: _mm_min_ps returns its second operand when either one is NaN,
  // so a NaN lane would otherwise come out as hi, a full-scale sample.
  const __m128 y = _mm_mul_ps(ZeroNaN(x), _mm_set1_ps(scale));
  // hi is a separate argument because the positive end is one step short of scale. With 32768 and
  // 32767, an input of 1.0 gives 32767 and -1.5 gives -32768.
  return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(y, _mm_set1_ps(hi)), _mm_set1_ps(-scale)));
}

// 32-bit: cvttps gives INT_MIN for every lane at or beyond 2^31 in magnitude; the positive ones
// are flipped to INT_MAX.
inline __m128i ToInt32(__m128 x) {
  // No upper clamp is possible here, since 2^31 - 1 has no float representation and would round up
  // to 2^31.
  const __m128 y = _mm_mul_ps(ZeroNaN(x), _mm_set1_ps(2147483648.0f));
  // The comparison gives all ones in lanes that are too large, and 0x80000000 xor 0xFFFFFFFF is
  // 0x7FFFFFFF. Lanes at or below -2^31 keep INT_MIN, which is already their saturated value.
  const __m128i over = _mm_castps_si128(_mm_cmpge_ps(y, _mm_set1_ps(2147483648.0f)));
  return _mm_xor_si128(_mm_cvttps_epi32(y), over);
}

// Four packed 24-bit samples (bytes 0..11 of v, sample k at 3k) as 32-bit values value << 8.
inline __m128i Unpack24(__m128i v) {
  // Shifting the register left by k + 1 bytes moves sample k from byte 3k to byte 4k + 1, the
  // upper three bytes of lane k, and the mask removes its neighbours. Sample 2 goes from bytes
  // 6..8 to 9..11. The sample's sign bit lands in bit 31, so no sign extension is needed.
  const __m128i m0 = _mm_set_epi32(0, 0, 0, static_cast<int>(0xFFFFFF00));
  const __m128i m1 = _mm_set_epi32(0, 0, static_cast<int>(0xFFFFFF00), 0);
  const __m128i m2 = _mm_set_epi32(0, static_cast<int>(0xFFFFFF00), 0, 0);
  const __m128i m3 = _mm_set_epi32(static_cast<int>(0xFFFFFF00), 0, 0, 0);
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 1), m0), _mm_and_si128(_mm_slli_si128(v, 2), m1)),
                      _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 3), m2), _mm_and_si128(_mm_slli_si128(v, 4), m3)));
}

// The low three bytes of four 32-bit values packed into bytes 0..11; bytes 12..15 are zero.
inline __m128i Pack24(__m128i v) {
  // The reverse move: sample k is masked, then shifted right by k bytes, from 4k to 3k. Masking
  // comes first because a negative value has 0xFF in its top byte, which would be ORed into the
  // next sample.
  const __m128i m0 = _mm_set_epi32(0, 0, 0, 0x00FFFFFF);
  const __m128i m1 = _mm_set_epi32(0, 0, 0x00FFFFFF, 0);
  const __m128i m2 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0);
  const __m128i m3 = _mm_set_epi32(0x00FFFFFF, 0, 0, 0);
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(v, m0), _mm_srli_si128(_mm_and_si128(v, m1), 1)),
                      _mm_or_si128(_mm_srli_si128(_mm_and_si128(v, m2), 2), _mm_srli_si128(_mm_and_si128(v, m3), 3)));
}

// The macro assigns to its four arguments, so the registers are transposed in place. It only
// shuffles, which keeps the bits of words that aren't floats.
inline void Transpose4(__m128& a, __m128& b, __m128& c, __m128& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

}  // namespace

void F32FromS16(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // A power-of-two scale makes the product exact, so the result equals that of the scalar rule.
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v = LoadI(s + i * 2);
    // Unpacking v with itself puts each sample in the upper half of a 32-bit lane, and the
    // arithmetic shift brings it down with its sign: 0x8000 becomes 0x80008000, then -32768, and
    // finally -1.0.
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    StoreF(d + i * 4, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
    StoreF(d + i * 4 + 16, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
  }
  // The scalar rule finishes the 0 to 7 samples left over. A count of 19 takes two steps and
  // leaves 3.
  ScalarRun<F::Float32, F::Int16>(d + i * 4, s + i * 2, count - i);
}

void S16FromF32(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i a = ToIntClamped(LoadF(s + i * 4), 32768.0f, 32767.0f);
    const __m128i b = ToIntClamped(LoadF(s + i * 4 + 16), 32768.0f, 32767.0f);
    // The saturation of the pack can't replace the clamp: a large positive float truncates to
    // INT_MIN, which would pack to -32768 instead of 32767.
    StoreI(d + i * 2, _mm_packs_epi32(a, b));
  }
  ScalarRun<F::Int16, F::Float32>(d + i * 2, s + i * 4, count - i);
}

void F32FromS24(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // value << 8 is exact in float; scaling by 2^-31 then gives value / 2^23.
  const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Bytes 0..15 and 8..23 of the 24 that hold eight samples: nothing outside is read.
    const __m128i lo = LoadI(s + i * 3);
    // The load starts at byte 8, not 12, so that it ends at byte 24. Dropping its first 4 bytes
    // brings samples 4..7 to bytes 0..11, where Unpack24 expects them.
    const __m128i hi = _mm_srli_si128(LoadI(s + i * 3 + 8), 4);
    StoreF(d + i * 4, _mm_mul_ps(_mm_cvtepi32_ps(Unpack24(lo)), scale));
    StoreF(d + i * 4 + 16, _mm_mul_ps(_mm_cvtepi32_ps(Unpack24(hi)), scale));
  }
  ScalarRun<F::Float32, F::Int24>(d + i * 4, s + i * 3, count - i);
}

void S24FromF32(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Pack24 leaves bytes 12..15 zero, and the OR below relies on that to add the first 4 bytes of
    // b to a.
    const __m128i a = Pack24(ToIntClamped(LoadF(s + i * 4), 8388608.0f, 8388607.0f));
    const __m128i b = Pack24(ToIntClamped(LoadF(s + i * 4 + 16), 8388608.0f, 8388607.0f));
    // Exactly the 24 bytes of eight samples: 12 of a and 4 of b, then the last 8 of b.
    StoreI(d + i * 3, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    // Bytes 4..11 of b become output bytes 16..23. A full 16-byte store would run 8 bytes past the
    // step, and past the output when no samples follow.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i * 3 + 16), _mm_srli_si128(b, 4));
  }
  ScalarRun<F::Int24, F::Float32>(d + i * 3, s + i * 4, count - i);
}

void F32FromS32(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // cvtdq2ps rounds to nearest like the scalar rule; the power-of-two scale is exact.
  const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // INT_MAX rounds up to 2^31 as a float, so it converts to exactly 1.0.
    StoreF(d + i * 4, _mm_mul_ps(_mm_cvtepi32_ps(LoadI(s + i * 4)), scale));
    StoreF(d + i * 4 + 16, _mm_mul_ps(_mm_cvtepi32_ps(LoadI(s + i * 4 + 16)), scale));
  }
  ScalarRun<F::Float32, F::Int32>(d + i * 4, s + i * 4, count - i);
}

void S32FromF32(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  uint64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    StoreI(d + i * 4, ToInt32(LoadF(s + i * 4)));
    StoreI(d + i * 4 + 16, ToInt32(LoadF(s + i * 4 + 16)));
  }
  ScalarRun<F::Int32, F::Float32>(d + i * 4, s + i * 4, count - i);
}

// Words are moved as plain bits, whatever 32-bit format they hold. The planes lie back to back,
// each frames * 4 bytes long, and channel counts other than 2, 4 and 8 go wholly through the
// scalar loop.
void DeinterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const uint64_t plane = frames * 4;
  uint64_t f = 0;
  if (channels == 2) {
    for (; f + 4 <= frames; f += 4) {
      const __m128 a = LoadF(s + f * 8), b = LoadF(s + f * 8 + 16);
      // a holds L0 R0 L1 R1 and b holds L2 R2 L3 R3; the even positions give L0..L3 and the odd
      // ones R0..R3.
      StoreF(d + f * 4, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      StoreF(d + plane + f * 4, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
  } else if (channels == 4 || channels == 8) {
    const uint64_t stride = channels * 4;
    for (; f + 4 <= frames; f += 4) {
      // half is the first channel of a group of four: 0 alone for 4 channels, 0 and then 4 for 8.
      for (uint32_t half = 0; half < channels; half += 4) {
        const uint8_t* p = s + f * stride + half * 4;
        __m128 r0 = LoadF(p), r1 = LoadF(p + stride), r2 = LoadF(p + 2 * stride), r3 = LoadF(p + 3 * stride);
        // Each row is four channels of one frame before the transpose, and four frames of one
        // channel after it.
        Transpose4(r0, r1, r2, r3);
        uint8_t* q = d + half * plane + f * 4;
        StoreF(q, r0);
        StoreF(q + plane, r1);
        StoreF(q + 2 * plane, r2);
        StoreF(q + 3 * plane, r3);
      }
    }
  }
  if (f == frames) return;
  // The remaining frames, scalar.
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint64_t g = f; g < frames; ++g) std::memcpy(d + c * plane + g * 4, s + (g * channels + c) * 4, 4);
  }
}

// Inverse of DeinterleaveWords, with the same plane spacing and the same split between vector and
// scalar work.
void InterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const uint64_t plane = frames * 4;
  uint64_t f = 0;
  if (channels == 2) {
    for (; f + 4 <= frames; f += 4) {
      const __m128 l = LoadF(s + f * 4), r = LoadF(s + plane + f * 4);
      StoreF(d + f * 8, _mm_unpacklo_ps(l, r));
      StoreF(d + f * 8 + 16, _mm_unpackhi_ps(l, r));
    }
  } else if (channels == 4 || channels == 8) {
    const uint64_t stride = channels * 4;
    for (; f + 4 <= frames; f += 4) {
      for (uint32_t half = 0; half < channels; half += 4) {
        const uint8_t* p = s + half * plane + f * 4;
        __m128 r0 = LoadF(p), r1 = LoadF(p + plane), r2 = LoadF(p + 2 * plane), r3 = LoadF(p + 3 * plane);
        // After the transpose each row holds one frame's four channels, so the rows are stored a
        // whole frame apart. With 8 channels the second group fills bytes 16..31 of each 32-byte
        // frame.
        Transpose4(r0, r1, r2, r3);
        uint8_t* q = d + f * stride + half * 4;
        StoreF(q, r0);
        StoreF(q + stride, r1);
        StoreF(q + 2 * stride, r2);
        StoreF(q + 3 * stride, r3);
      }
    }
  }
  if (f == frames) return;
  // f is still 0 for channel counts without a vector path, so this loop then moves the whole
  // block.
  for (uint64_t g = f; g < frames; ++g) {
    for (uint32_t c = 0; c < channels; ++c) std::memcpy(d + (g * channels + c) * 4, s + c * plane + g * 4, 4);
  }
}

}  // namespace convert::impl::sse2
#endif
