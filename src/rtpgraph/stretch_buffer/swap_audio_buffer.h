#pragma once
// Two alternating float queues between the producer and the resampling consumer of a stretch
// buffer: the producer appends to the write side, the consumer takes that side whole (the sides
// then swap) and resamples it outside the buffer's lock while the producer fills the other.
// No lock of its own: the owner guards every call; the taken data stays valid until the next
// Take. SetUp allocates both sides; nothing else allocates.

#include <array>
#include <cstdint>
#include <vector>

namespace Media {

class SwapAudioBuffer {
 public:
  struct Reservation {
    float* data = nullptr;  // where to write
    uint64_t frames = 0;    // frames reserved
    bool whole = false;     // all asked-for frames fitted
  };
  struct Taken {
    const float* data = nullptr;
    uint64_t frames = 0;
  };

  virtual ~SwapAudioBuffer() = default;

  // Each side holds up to `frames` frames of `channels` channels; both empty.
  void SetUp(uint32_t channels, uint64_t frames);
  // Room for `frames` frames behind the write side's fill, or what fits up to the capacity.
  Reservation Reserve(uint64_t frames) noexcept;
  // The write side's frames; the other side becomes the write side and both are empty.
  Taken Take() noexcept;
  void Empty() noexcept { _fill = {0, 0}; }

  uint64_t GetCapacitySamples() const noexcept { return _capacitySamples; }
  // Frames on the write side.
  uint64_t GetFrames() const noexcept { return _channels != 0 ? _fill[_write] / _channels : 0; }

 private:
  std::array<std::vector<float>, 2> _sides;
  std::array<uint64_t, 2> _fill{0, 0};  // samples
  int _write = 0;
  uint64_t _capacityFrames = 0;
  uint64_t _capacitySamples = 0;
  uint32_t _channels = 0;
};

}  // namespace Media
