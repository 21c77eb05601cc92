#pragma once
// The per-sample conversion rule as compile-time templates, one instantiation per ordered pair
// of formats, so that every loop built on it has no per-sample type dispatch.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "convert/sample_format.h"

namespace convert::impl {

static_assert(std::endian::native == std::endian::little, "samples are stored little-endian");

template <SampleFormat F>
inline constexpr uint32_t kBytes = BytesPerSample(F);

template <SampleFormat F>
inline constexpr bool kIsFloat = IsFloatFormat(F);

// Bits of an integer format.
template <SampleFormat F>
inline constexpr int kBits = static_cast<int>(kBytes<F>) * 8;

// Signal value of an integer sample (unsigned 8-bit enters as byte - 128).
template <SampleFormat F>
inline int32_t LoadInt(const uint8_t* p) noexcept {
  if constexpr (F == SampleFormat::UInt8) {
    return static_cast<int32_t>(p[0]) - 128;
  } else if constexpr (F == SampleFormat::Int16) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (F == SampleFormat::Int24) {
    const uint32_t u = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                       static_cast<uint32_t>(p[2]) << 24;
    return static_cast<int32_t>(u) >> 8;
  } else {
    static_assert(F == SampleFormat::Int32);
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// Stores a signal value already in the format's range.
template <SampleFormat F>
inline void StoreInt(uint8_t* p, int32_t v) noexcept {
  if constexpr (F == SampleFormat::UInt8) {
    p[0] = static_cast<uint8_t>(v + 128);
  } else if constexpr (F == SampleFormat::Int16) {
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(p, &s, 2);
  } else if constexpr (F == SampleFormat::Int24) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
  } else {
    static_assert(F == SampleFormat::Int32);
    std::memcpy(p, &v, 4);
  }
}

template <SampleFormat F>
using FloatOf = std::conditional_t<F == SampleFormat::Float32, float, double>;

template <SampleFormat F>
inline FloatOf<F> LoadFloat(const uint8_t* p) noexcept {
  FloatOf<F> v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <SampleFormat F>
inline void StoreFloat(uint8_t* p, FloatOf<F> v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

// Float to the signal value of integer format D: scaled by 2^(bits-1) (exact), saturated,
// truncated toward zero; NaN gives 0.
template <SampleFormat D, typename T>
inline int32_t FloatToInt(T x) noexcept {
  constexpr T kScale = static_cast<T>(int64_t{1} << (kBits<D> - 1));
  const T y = x * kScale;
  if (!(y == y)) return 0;
  if (y >= kScale) return static_cast<int32_t>((int64_t{1} << (kBits<D> - 1)) - 1);
  if (y <= -kScale) return static_cast<int32_t>(-(int64_t{1} << (kBits<D> - 1)));
  return static_cast<int32_t>(y);
}

// Integer signal value of format S to float type T: value * 2^-(bits-1), rounded once.
template <SampleFormat S, typename T>
inline T IntToFloat(int32_t x) noexcept {
  constexpr double kScale = 1.0 / static_cast<double>(int64_t{1} << (kBits<S> - 1));
  // Exact in double for every width; the cast to float is the only rounding.
  return static_cast<T>(static_cast<double>(x) * kScale);
}

template <SampleFormat D, SampleFormat S>
inline void ConvertSample(uint8_t* d, const uint8_t* s) noexcept {
  if constexpr (D == S) {
    std::memcpy(d, s, kBytes<S>);
  } else if constexpr (!kIsFloat<S> && !kIsFloat<D>) {
    const int32_t x = LoadInt<S>(s);
    constexpr int kShift = kBits<D> - kBits<S>;
    if constexpr (kShift > 0) {
      StoreInt<D>(d, static_cast<int32_t>(static_cast<uint32_t>(x) << kShift));
    } else {
      StoreInt<D>(d, x >> -kShift);
    }
  } else if constexpr (!kIsFloat<S>) {
    StoreFloat<D>(d, IntToFloat<S, FloatOf<D>>(LoadInt<S>(s)));
  } else if constexpr (!kIsFloat<D>) {
    StoreInt<D>(d, FloatToInt<D>(LoadFloat<S>(s)));
  } else {
    StoreFloat<D>(d, static_cast<FloatOf<D>>(LoadFloat<S>(s)));
  }
}

// The scalar run: the reference every vectorised run must match.
template <SampleFormat D, SampleFormat S>
void ScalarRun(void* dst, const void* src, uint64_t count) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  if constexpr (D == S) {
    if (count != 0) std::memcpy(d, s, count * kBytes<S>);
  } else {
    for (uint64_t i = 0; i < count; ++i) ConvertSample<D, S>(d + i * kBytes<D>, s + i * kBytes<S>);
  }
}

// Calls f.template operator()<F>() with the compile-time format of `format`.
template <typename Fn>
decltype(auto) WithFormat(SampleFormat format, Fn&& f) {
  switch (format) {
    case SampleFormat::UInt8: return f.template operator()<SampleFormat::UInt8>();
    case SampleFormat::Int16: return f.template operator()<SampleFormat::Int16>();
    case SampleFormat::Int24: return f.template operator()<SampleFormat::Int24>();
    case SampleFormat::Int32: return f.template operator()<SampleFormat::Int32>();
    case SampleFormat::Float32: return f.template operator()<SampleFormat::Float32>();
    case SampleFormat::Float64: break;
  }
  return f.template operator()<SampleFormat::Float64>();
}

// A 6 x 6 table of pointers to one template instantiated for every ordered pair,
// indexed [destination][source].
template <typename Fn, template <SampleFormat, SampleFormat> typename Make>
constexpr auto MakePairTable() {
  struct Table {
    Fn fn[kSampleFormatCount][kSampleFormatCount];
  } table{};
  [&]<size_t... D>(std::index_sequence<D...>) {
    (
        [&]<size_t Dst>(std::integral_constant<size_t, Dst>) {
          [&]<size_t... S>(std::index_sequence<S...>) {
            ((table.fn[Dst][S] = Make<static_cast<SampleFormat>(Dst), static_cast<SampleFormat>(S)>::kFn), ...);
          }(std::make_index_sequence<kSampleFormatCount>{});
        }(std::integral_constant<size_t, D>{}),
        ...);
  }(std::make_index_sequence<kSampleFormatCount>{});
  return table;
}

inline constexpr int Index(SampleFormat f) noexcept { return static_cast<int>(f); }

}  // namespace convert::impl
