// AVX-512 run converters (foundation F, byte-word BW and byte permutes VBMI), compiled by
// function attribute only and chosen at run time when the processor has all three. Only the
// float to 24-bit narrowing gains from the wider registers here: one two-source byte permute
// packs 64 output bytes, where AVX2 needs a shuffle, a word permute and an overlapping store
// for every 24. Runs shorter than a step finish with the AVX2 kernel.

// g++ 12's AVX-512 intrinsics start from a self-initialised "undefined" register, which its
// maybe-uninitialized check reports once inlined here; the register is never read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "convert/impl/kernel_set.h"

#if TREVANNA_CONVERT_X86
#include <immintrin.h>

#include <array>

#define TREVANNA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace convert::impl::avx512 {
namespace {

TREVANNA_AVX512 inline __m512 LoadF(const uint8_t* p) { return _mm512_loadu_ps(p); }

// Same rule as the other levels: NaN lanes become 0.0, then the scaled value is clamped to
// [-scale, hi] and truncated.
TREVANNA_AVX512 inline __m512i ToIntClamped(__m512 x, float scale, float hi) {
  const __m512 y = _mm512_mul_ps(_mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, x, _CMP_ORD_Q), x), _mm512_set1_ps(scale));
  return _mm512_cvttps_epi32(_mm512_max_ps(_mm512_min_ps(y, _mm512_set1_ps(hi)), _mm512_set1_ps(-scale)));
}

// Byte indexes of the three 64-byte output vectors of 64 packed 24-bit samples. Output vector m
// draws on sample registers m and m + 1 (16 samples of 4 bytes each); index bit 6 picks the
// second of the two.
struct PackTable {
  alignas(64) std::array<std::array<uint8_t, 64>, 3> index;
};

constexpr PackTable MakePackTable() {
  PackTable table{};
  for (int m = 0; m < 3; ++m) {
    for (int j = 0; j < 64; ++j) {
      const int byte = 64 * m + j, sample = byte / 3;
      table.index[m][j] = static_cast<uint8_t>((sample / 16 - m) * 64 + (sample % 16) * 4 + byte % 3);
    }
  }
  return table;
}

constexpr PackTable kPack = MakePackTable();

}  // namespace

TREVANNA_AVX512 void S24FromF32(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const __m512 scale = _mm512_set1_ps(8388608.0f);
  const __m512i bias = _mm512_set1_epi32(8388608);
  const __m512i outside = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  const __m512i pack0 = _mm512_load_si512(kPack.index[0].data());
  const __m512i pack1 = _mm512_load_si512(kPack.index[1].data());
  const __m512i pack2 = _mm512_load_si512(kPack.index[2].data());
  uint64_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const uint8_t* p = s + i * 4;
    __m512i r[4];
    for (int k = 0; k < 4; ++k) r[k] = _mm512_cvttps_epi32(_mm512_mul_ps(LoadF(p + 64 * k), scale));
    // value + 2^23 fits in 24 bits exactly when the value is a 24-bit sample; NaN and values
    // beyond the 32-bit range truncate to INT_MIN, which does not.
    const __m512i biased = _mm512_or_si512(
        _mm512_or_si512(_mm512_add_epi32(r[0], bias), _mm512_add_epi32(r[1], bias)),
        _mm512_or_si512(_mm512_add_epi32(r[2], bias), _mm512_add_epi32(r[3], bias)));
    if (_mm512_test_epi32_mask(biased, outside) != 0) {
      // Clipping or NaN somewhere (rare): the clamping form for these lanes.
      for (int k = 0; k < 4; ++k) r[k] = ToIntClamped(LoadF(p + 64 * k), 8388608.0f, 8388607.0f);
    }
    uint8_t* q = d + i * 3;
    _mm512_storeu_si512(q, _mm512_permutex2var_epi8(r[0], pack0, r[1]));
    _mm512_storeu_si512(q + 64, _mm512_permutex2var_epi8(r[1], pack1, r[2]));
    _mm512_storeu_si512(q + 128, _mm512_permutex2var_epi8(r[2], pack2, r[3]));
  }
  avx2::S24FromF32(d + i * 3, s + i * 4, count - i);
}

}  // namespace convert::impl::avx512
#endif
