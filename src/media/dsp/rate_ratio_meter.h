#pragma once
// Measures the ratio between two streams of frame counts over a sliding window: frames that
// arrived on the measured side per frame taken on the reference side, whose count is the time
// axis. The soxr stretch buffer feeds it the frames pushed in from the network (measured) and
// pulled out by the playback device (reference). No lock: the owner calls it under its own.

#include <cstdint>
#include <vector>

namespace dsp {

class RateRatioMeter {
 public:
  // `window` and `slotLength` in reference frames; the ring holds window / slotLength + 10
  // slots (none for a window or slot length of 0: closed slots then only add to the sums).
  // `nominal` is kept for the owner. Allocates; everything else does not.
  void Init(uint64_t nominal, uint64_t window, uint64_t slotLength);
  // Drops every slot and the open one; keeps the configuration.
  void Reset() noexcept;
  // Measured frames, counted only once the open slot has reference frames. Always false: a slot
  // closes only on Push.
  bool AddCounted(uint32_t frames) noexcept;
  // Reference frames. Closes the open slot, and starts the next with `frames`, once it holds
  // measured frames and at least the slot length of reference frames; true when it did.
  bool Push(uint32_t frames) noexcept;
  // Measured per reference frame over the stored slots; 1.0 before the first closed slot.
  double GetRatio() const noexcept;

  uint64_t GetNominal() const noexcept { return _nominal; }
  uint64_t GetCapacity() const noexcept { return _capacity; }
  uint64_t GetStoredSlots() const noexcept { return _stored; }

 private:
  struct Slot {
    uint32_t measured = 0;
    uint32_t reference = 0;
  };

  // Drops the oldest slots while the rest still cover the window.
  void Trim() noexcept;

  std::vector<Slot> _slots;
  uint64_t _capacity = 0;
  uint64_t _head = 0;
  uint64_t _stored = 0;
  uint64_t _measuredSum = 0;
  uint64_t _referenceSum = 0;
  uint64_t _nominal = 0;
  uint64_t _window = 0;
  uint64_t _slotLength = 0;
  Slot _open;
};

}  // namespace dsp
