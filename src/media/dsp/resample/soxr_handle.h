#pragma once
// One libsoxr resampler, owned: the only way this code reaches libsoxr. Both libsoxr-based
// resamplers (the direct one and the buffered one) sit on it. One thread at a time.

#include <cstdint>

struct soxr;

namespace dsp::impl {

// libsoxr's sample layouts by number: 0 32-bit float, 1 64-bit float, 2 32-bit integer,
// 3 16-bit integer, each plus 4 for one buffer per channel.
enum class SoxrDatatype : uint32_t {
  Float32 = 0,
  Float64 = 1,
  Int32 = 2,
  Int16 = 3,
};
inline constexpr uint32_t kSoxrSplit = 4;

// What the resampler is created with: sample layouts, quality recipe (0 quick to 7 best),
// variable-rate mode and worker threads.
struct SoxrSettings {
  uint32_t inputDatatype = 0;
  uint32_t outputDatatype = 0;
  uint32_t recipe = 4;
  bool variableRate = false;
  uint32_t threads = 1;
};

class SoxrHandle {
 public:
  SoxrHandle() = default;
  SoxrHandle(const SoxrHandle&) = delete;
  SoxrHandle& operator=(const SoxrHandle&) = delete;
  ~SoxrHandle() { Delete(); }

  // Replaces any resampler with a new one; false, with none, when a rate is not positive or
  // libsoxr refuses.
  bool Create(double inputRate, double outputRate, uint32_t channels, const SoxrSettings& settings) noexcept;
  void Delete() noexcept;
  bool IsOpen() const noexcept { return _handle != nullptr; }

  // Converts up to `inFrames` frames into room for `outFrames`; a null `in` tells libsoxr the
  // input has ended and takes what it still holds. Null on success, else libsoxr's error text.
  const char* Process(const void* in, uint64_t inFrames, uint64_t& inUsed, void* out,
                      uint64_t outFrames, uint64_t& outProduced) noexcept;
  // Variable-rate mode only: heads for `ratio` (input per output) over `slewFrames` output frames.
  const char* SetIoRatio(double ratio, uint64_t slewFrames) noexcept;
  // Drops everything held, keeping the configuration.
  void Clear() noexcept;
  // Output frames held back by the filter.
  double GetDelay() const noexcept;

 private:
  struct soxr* _handle = nullptr;
};

}  // namespace dsp::impl
