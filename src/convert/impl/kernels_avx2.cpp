// AVX2 run converters and word de/interleavers, compiled for AVX2 by function attribute only
// and chosen at run time when the processor has it; 16 samples per step where it pays.
#include "convert/impl/kernel_set.h"

#if TREVANNA_CONVERT_X86
#include <immintrin.h>

#include "convert/impl/sample_rule.h"

#define TREVANNA_AVX2 __attribute__((target("avx2")))

namespace convert::impl::avx2 {
namespace {

using F = SampleFormat;

TREVANNA_AVX2 inline __m256 LoadF(const uint8_t* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
TREVANNA_AVX2 inline void StoreF(uint8_t* p, __m256 v) { _mm256_storeu_ps(reinterpret_cast<float*>(p), v); }
TREVANNA_AVX2 inline __m256i LoadI(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
TREVANNA_AVX2 inline void StoreI(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
TREVANNA_AVX2 inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// NaN lanes become 0.0 so that they convert to silence.
TREVANNA_AVX2 inline __m256 ZeroNaN(__m256 x) { return _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q)); }

TREVANNA_AVX2 inline __m256i ToIntClamped(__m256 x, float scale, float hi) {
  const __m256 y = _mm256_mul_ps(ZeroNaN(x), _mm256_set1_ps(scale));
  return _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(y, _mm256_set1_ps(hi)), _mm256_set1_ps(-scale)));
}

// All bits of a lane set where the truncation gave the indefinite value INT_MIN: NaN, a value at
// or beyond 2^31 in magnitude, or -2^31 itself.
TREVANNA_AVX2 inline __m256i AnyIndefinite(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i indefinite = _mm256_set1_epi32(INT32_MIN);
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(a, indefinite), _mm256_cmpeq_epi32(b, indefinite)),
                         _mm256_or_si256(_mm256_cmpeq_epi32(c, indefinite), _mm256_cmpeq_epi32(d, indefinite)));
}

// cvttps gives INT_MIN at or beyond 2^31 in magnitude; the positive lanes become INT_MAX.
TREVANNA_AVX2 inline __m256i ToInt32(__m256 x) {
  const __m256 y = _mm256_mul_ps(ZeroNaN(x), _mm256_set1_ps(2147483648.0f));
  const __m256i over = _mm256_castps_si256(_mm256_cmp_ps(y, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ));
  return _mm256_xor_si256(_mm256_cvttps_epi32(y), over);
}

}  // namespace

TREVANNA_AVX2 void F32FromS16(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
  uint64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i lo = _mm256_cvtepi16_epi32(Load128(s + i * 2));
    const __m256i hi = _mm256_cvtepi16_epi32(Load128(s + i * 2 + 16));
    StoreF(d + i * 4, _mm256_mul_ps(_mm256_cvtepi32_ps(lo), scale));
    StoreF(d + i * 4 + 32, _mm256_mul_ps(_mm256_cvtepi32_ps(hi), scale));
  }
  sse2::F32FromS16(d + i * 4, s + i * 2, count - i);
}

TREVANNA_AVX2 void S16FromF32(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const __m256 scale = _mm256_set1_ps(32768.0f);
  uint64_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const uint8_t* p = s + i * 4;
    __m256i r0 = _mm256_cvttps_epi32(_mm256_mul_ps(LoadF(p), scale));
    __m256i r1 = _mm256_cvttps_epi32(_mm256_mul_ps(LoadF(p + 32), scale));
    __m256i r2 = _mm256_cvttps_epi32(_mm256_mul_ps(LoadF(p + 64), scale));
    __m256i r3 = _mm256_cvttps_epi32(_mm256_mul_ps(LoadF(p + 96), scale));
    const __m256i indefinite = AnyIndefinite(r0, r1, r2, r3);
    if (!_mm256_testz_si256(indefinite, indefinite)) {
      // NaN or beyond the 32-bit range somewhere (rare): the clamping form for these lanes.
      r0 = ToIntClamped(LoadF(p), 32768.0f, 32767.0f);
      r1 = ToIntClamped(LoadF(p + 32), 32768.0f, 32767.0f);
      r2 = ToIntClamped(LoadF(p + 64), 32768.0f, 32767.0f);
      r3 = ToIntClamped(LoadF(p + 96), 32768.0f, 32767.0f);
    }
    // Saturating packs clip to the 16-bit range exactly as the scalar rule does; packs works
    // per 128-bit lane, and the permute restores sample order.
    StoreI(d + i * 2, _mm256_permute4x64_epi64(_mm256_packs_epi32(r0, r1), _MM_SHUFFLE(3, 1, 2, 0)));
    StoreI(d + i * 2 + 32, _mm256_permute4x64_epi64(_mm256_packs_epi32(r2, r3), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  for (; i + 16 <= count; i += 16) {
    const __m256i a = ToIntClamped(LoadF(s + i * 4), 32768.0f, 32767.0f);
    const __m256i b = ToIntClamped(LoadF(s + i * 4 + 32), 32768.0f, 32767.0f);
    StoreI(d + i * 2, _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  sse2::S16FromF32(d + i * 2, s + i * 4, count - i);
}

TREVANNA_AVX2 void F32FromS24(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const __m256 scale = _mm256_set1_ps(1.0f / 2147483648.0f);
  // Wide steps read 32 bytes for the 24 of eight samples: bytes 0..15 stay in lane 0, bytes
  // 12..27 move to lane 1, so that one byte shuffle serves both lanes; each sample lands in the
  // top three bytes of its 32-bit lane.
  const __m256i words = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i same = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                        -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  uint64_t i = 0;
  for (; i + 19 <= count; i += 16) {  // the second read ends 8 bytes past its samples
    const uint8_t* p = s + i * 3;
    const __m256i a = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(LoadI(p), words), same);
    const __m256i b = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(LoadI(p + 24), words), same);
    StoreF(d + i * 4, _mm256_mul_ps(_mm256_cvtepi32_ps(a), scale));
    StoreF(d + i * 4 + 32, _mm256_mul_ps(_mm256_cvtepi32_ps(b), scale));
  }
  // The last steps read exactly their 24 bytes: lane 0 holds bytes 0..15 (samples 0..3 at 0, 3,
  // 6, 9), lane 1 bytes 8..23 (samples 4..7 at 4, 7, 10, 13).
  const __m256i shuffle = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                           -1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15);
  for (; i + 8 <= count; i += 8) {
    const uint8_t* p = s + i * 3;
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p)), Load128(p + 8), 1);
    const __m256i shifted = _mm256_shuffle_epi8(bytes, shuffle);
    StoreF(d + i * 4, _mm256_mul_ps(_mm256_cvtepi32_ps(shifted), scale));
  }
  ScalarRun<F::Float32, F::Int24>(d + i * 4, s + i * 3, count - i);
}

TREVANNA_AVX2 void S24FromF32(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // Per lane: the low three bytes of each value packed into bytes 0..11; then the six packed
  // 32-bit words are gathered into words 0..5.
  const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m256 scale = _mm256_set1_ps(8388608.0f);
  uint64_t i = 0;
  // Wide steps convert 64 samples; the last of their stores ends 8 bytes past the samples, so
  // they stop while that still lies inside the run.
  const __m256i bias = _mm256_set1_epi32(8388608);
  const __m256i outside = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 67 <= count; i += 64) {
    const uint8_t* p = s + i * 4;
    __m256i r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm256_cvttps_epi32(_mm256_mul_ps(LoadF(p + 32 * k), scale));
    // value + 2^23 fits in 24 bits exactly when the value is a 24-bit sample; NaN and values
    // beyond the 32-bit range truncate to INT_MIN, which does not.
    __m256i biased = _mm256_add_epi32(r[0], bias);
    for (int k = 1; k < 8; ++k) biased = _mm256_or_si256(biased, _mm256_add_epi32(r[k], bias));
    if (!_mm256_testz_si256(biased, outside)) {
      // Clipping or NaN somewhere (rare): the clamping form for these lanes.
      for (int k = 0; k < 8; ++k) r[k] = ToIntClamped(LoadF(p + 32 * k), 8388608.0f, 8388607.0f);
    }
    // Each store writes 32 bytes for the 24 of eight samples; the next one covers the extra 8.
    uint8_t* q = d + i * 3;
    for (int k = 0; k < 8; ++k) StoreI(q + 24 * k, _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(r[k], shuffle), gather));
  }
  for (; i + 8 <= count; i += 8) {
    const __m256i v = ToIntClamped(LoadF(s + i * 4), 8388608.0f, 8388607.0f);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, shuffle), gather);
    uint8_t* q = d + i * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_extracti128_si256(packed, 1));
  }
  ScalarRun<F::Int24, F::Float32>(d + i * 3, s + i * 4, count - i);
}

TREVANNA_AVX2 void F32FromS32(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const __m256 scale = _mm256_set1_ps(1.0f / 2147483648.0f);
  uint64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    StoreF(d + i * 4, _mm256_mul_ps(_mm256_cvtepi32_ps(LoadI(s + i * 4)), scale));
    StoreF(d + i * 4 + 32, _mm256_mul_ps(_mm256_cvtepi32_ps(LoadI(s + i * 4 + 32)), scale));
  }
  sse2::F32FromS32(d + i * 4, s + i * 4, count - i);
}

TREVANNA_AVX2 void S32FromF32(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  uint64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    StoreI(d + i * 4, ToInt32(LoadF(s + i * 4)));
    StoreI(d + i * 4 + 32, ToInt32(LoadF(s + i * 4 + 32)));
  }
  sse2::S32FromF32(d + i * 4, s + i * 4, count - i);
}

namespace {

// Transposes the 4 x 4 block of 32-bit words in each 128-bit lane of a, b, c, d.
TREVANNA_AVX2 inline void Transpose4InLanes(__m256& a, __m256& b, __m256& c, __m256& d) {
  const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
  const __m256 t2 = _mm256_unpacklo_ps(c, d), t3 = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(t0, t2, 0x44);
  b = _mm256_shuffle_ps(t0, t2, 0xEE);
  c = _mm256_shuffle_ps(t1, t3, 0x44);
  d = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// Two 4-word rows as one register: `low` in lane 0, `high` in lane 1. The lane move rides on
// the load, which keeps the shuffle unit for the transposes.
TREVANNA_AVX2 inline __m256 LoadPair(const uint8_t* low, const uint8_t* high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(low))),
                              _mm_loadu_ps(reinterpret_cast<const float*>(high)), 1);
}

TREVANNA_AVX2 inline void StorePair(uint8_t* low, uint8_t* high, __m256 v) {
  _mm_storeu_ps(reinterpret_cast<float*>(low), _mm256_castps256_ps128(v));
  _mm_storeu_ps(reinterpret_cast<float*>(high), _mm256_extractf128_ps(v, 1));
}

}  // namespace

// Eight frames at a time: frames f..f+3 in the low lanes, f+4..f+7 in the high lanes, each
// group of four channels transposed within the lanes.
TREVANNA_AVX2 void DeinterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept {
  if (channels != 8) return sse2::DeinterleaveWords(dst, src, frames, channels);
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const uint64_t plane = frames * 4;
  uint64_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    for (uint32_t half = 0; half < 8; half += 4) {
      const uint8_t* p = s + f * 32 + half * 4;
      __m256 r0 = LoadPair(p, p + 128), r1 = LoadPair(p + 32, p + 160);
      __m256 r2 = LoadPair(p + 64, p + 192), r3 = LoadPair(p + 96, p + 224);
      Transpose4InLanes(r0, r1, r2, r3);
      uint8_t* q = d + half * plane + f * 4;
      StoreF(q, r0);
      StoreF(q + plane, r1);
      StoreF(q + 2 * plane, r2);
      StoreF(q + 3 * plane, r3);
    }
  }
  for (; f < frames; ++f) {
    for (uint32_t c = 0; c < 8; ++c) std::memcpy(d + c * plane + f * 4, s + (f * 8 + c) * 4, 4);
  }
}

TREVANNA_AVX2 void InterleaveWords(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept {
  if (channels != 8) return sse2::InterleaveWords(dst, src, frames, channels);
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const uint64_t plane = frames * 4;
  uint64_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    for (uint32_t half = 0; half < 8; half += 4) {
      const uint8_t* p = s + half * plane + f * 4;
      __m256 r0 = LoadF(p), r1 = LoadF(p + plane), r2 = LoadF(p + 2 * plane), r3 = LoadF(p + 3 * plane);
      Transpose4InLanes(r0, r1, r2, r3);
      uint8_t* q = d + f * 32 + half * 4;
      StorePair(q, q + 128, r0);
      StorePair(q + 32, q + 160, r1);
      StorePair(q + 64, q + 192, r2);
      StorePair(q + 96, q + 224, r3);
    }
  }
  for (; f < frames; ++f) {
    for (uint32_t c = 0; c < 8; ++c) std::memcpy(d + (f * 8 + c) * 4, s + c * plane + f * 4, 4);
  }
}

}  // namespace convert::impl::avx2
#endif
