#pragma once
// Helpers of the conversion tests: guarded buffers with canary bytes, random samples of every
// format, and running a check at every instruction-set level.

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "convert/sample_format.h"
#include "convert/simd_level.h"

namespace convert::test_helpers {

inline constexpr SampleFormat kAllFormats[] = {SampleFormat::UInt8,   SampleFormat::Int16,
                                               SampleFormat::Int24,   SampleFormat::Int32,
                                               SampleFormat::Float32, SampleFormat::Float64};

int32_t Bits(SampleFormat format);
bool IsFloat(SampleFormat format);
const char* Name(SampleFormat format);

// Bytes with canaries on both sides; the payload starts `misalign` bytes past a 64-byte boundary.
class GuardedBuffer {
 public:
  GuardedBuffer(size_t bytes, size_t misalign, uint8_t fill = 0xA5);
  uint8_t* data() { return storage_.data() + begin_; }
  const uint8_t* data() const { return storage_.data() + begin_; }
  size_t size() const { return bytes_; }
  bool CanariesIntact() const;

 private:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kCanary = 0xC3;
  std::vector<uint8_t> storage_;
  size_t begin_;
  size_t bytes_;
};

// `count` samples of `format`: integers uniformly random; floats a mix of values near full
// scale, beyond it, tiny, special (NaN, infinities, signed zeros) and random bit patterns.
std::vector<uint8_t> RandomSamples(SampleFormat format, size_t count, std::mt19937_64& rng);

// Runs `check` once per instruction-set level this processor has, forcing that level, and
// restores the level found.
void ForEachSimdLevel(const std::function<void(SimdLevel)>& check);

// Typed views of little-endian test bytes.
template <typename T>
T ReadAt(const uint8_t* bytes, size_t index) {
  T value;
  std::memcpy(&value, bytes + index * sizeof(T), sizeof(T));
  return value;
}
int32_t ReadInt24(const uint8_t* bytes, size_t index);

}  // namespace convert::test_helpers
