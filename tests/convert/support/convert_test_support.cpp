/*
 * Supplies the conversion tests with guarded memory, random input and a loop over instruction-set
 * levels. A guarded buffer surrounds its payload with canary bytes, which are checked after a
 * conversion has written to it. Random samples come from a generator the caller passes in, so the
 * seed and the order of calls decide the data. The level loop changes the process-wide active
 * level around each callback, and conversions called inside it pick that level up.
 */
#include "support/convert_test_support.h"

#include <algorithm>
#include <limits>

namespace convert::test_helpers {

int32_t Bits(SampleFormat format) { return static_cast<int32_t>(BytesPerSample(format) * 8); }

bool IsFloat(SampleFormat format) { return IsFloatFormat(format); }

const char* Name(SampleFormat format) {
  // The format's numeric value is the index, so the names must stay in the order of the
  // enumeration.
  static const char* const kNames[] = {"u8", "s16", "s24", "s32", "f32", "f64"};
  return kNames[static_cast<int>(format)];
}

// Allocates 192 bytes beyond the payload: two guards of 64 and 64 of slack for alignment. If the
// storage starts 16 bytes past a boundary and misalign is 3, begin_ is 48 + 64 + 3 = 115.
GuardedBuffer::GuardedBuffer(size_t bytes, size_t misalign, uint8_t fill)
    : storage_(bytes + 2 * kGuard + 64, kCanary), bytes_(bytes) {
  const auto base = reinterpret_cast<uintptr_t>(storage_.data());
  const size_t toBoundary = (64 - base % 64) % 64;
  begin_ = toBoundary + kGuard + misalign % 64;
  // Too large an offset would eat into the rear guard. Stepping back 64 bytes keeps the alignment,
  // and over 64 canaries still remain in front: 48 + 64 + 20 = 132 becomes 68.
  if (begin_ + bytes_ + kGuard > storage_.size()) begin_ -= 64;
  std::fill_n(storage_.data() + begin_, bytes_, fill);
}

// Checks all the storage outside the payload, including the alignment slack, not just the 64 bytes
// next to it.
bool GuardedBuffer::CanariesIntact() const {
  const auto intact = [](uint8_t b) { return b == kCanary; };
  return std::all_of(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(begin_), intact) &&
         std::all_of(storage_.begin() + static_cast<std::ptrdiff_t>(begin_ + bytes_), storage_.end(), intact);
}

namespace {

template <typename T>
T RandomFloat(std::mt19937_64& rng) {
  using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  static constexpr T kSpecial[] = {std::numeric_limits<T>::quiet_NaN(), -std::numeric_limits<T>::quiet_NaN(),
                                   std::numeric_limits<T>::infinity(),  -std::numeric_limits<T>::infinity(),
                                   T(0),  T(-0.0),  T(1),  T(-1),  T(0.5),  T(-0.5),  T(1e9),  T(-1e9),
                                   std::numeric_limits<T>::denorm_min(), T(0.99999994), T(-0.99999994),
                                   T(1.0000001), T(-1.0000001), T(1) / T(32768), T(-1) / T(32768),
                                   T(1) / T(8388608), T(-1) / T(8388608)};
  // Half of the draws fall just around full scale, where clamping matters. The other half is split
  // evenly between special values, raw bit patterns, tiny values and the range -3 to 3.
  switch (rng() % 8) {
    case 0: return kSpecial[rng() % std::size(kSpecial)];
    case 1: {
      const Bits bits = static_cast<Bits>(rng());
      T value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 2: return std::uniform_real_distribution<T>(T(-1e-6), T(1e-6))(rng);
    case 3: return std::uniform_real_distribution<T>(T(-3), T(3))(rng);
    default: return std::uniform_real_distribution<T>(T(-1.0001), T(1.0001))(rng);
  }
}

}  // namespace

std::vector<uint8_t> RandomSamples(SampleFormat format, size_t count, std::mt19937_64& rng) {
  const size_t bytes = BytesPerSample(format);
  std::vector<uint8_t> out(count * bytes);
  if (format == SampleFormat::Float32) {
    for (size_t i = 0; i < count; ++i) {
      const float v = RandomFloat<float>(rng);
      std::memcpy(out.data() + i * 4, &v, 4);
    }
  } else if (format == SampleFormat::Float64) {
    for (size_t i = 0; i < count; ++i) {
      const double v = RandomFloat<double>(rng);
      std::memcpy(out.data() + i * 8, &v, 8);
    }
  } else {
    // Independent random bytes make every integer of any width equally likely, so the three
    // integer widths above 8 bits need no code of their own.
    for (auto& b : out) b = static_cast<uint8_t>(rng());
  }
  return out;
}

void ForEachSimdLevel(const std::function<void(SimdLevel)>& check) {
  const SimdLevel previous = ActiveSimdLevel();
  for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    // The list must stay in ascending order, because the loop ends at the first level above the
    // best supported one.
    if (static_cast<int>(level) > static_cast<int>(BestSupportedSimdLevel())) break;
    SetSimdLevelForTesting(level);
    check(level);
  }
  SetSimdLevelForTesting(previous);
}

int32_t ReadInt24(const uint8_t* bytes, size_t index) {
  const uint8_t* p = bytes + index * 3;
  // The three bytes go into the top of a 32-bit word, so that shifting right by 8 copies the sign
  // downward: 00 00 80 becomes 0x80000000 and then -8388608.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 24) >> 8;
}

}  // namespace convert::test_helpers
