#pragma once
// A growable ring of float samples: the sample store of the stretch buffers and the RTP audio
// client's echo reference. It counts samples, not frames (callers multiply by the channels).
// A push never overwrites what is stored: it grows the ring instead, so the real-time users
// reserve their capacity up front. No lock of its own: every user guards it with its mutex.

#include <algorithm>
#include <cstdint>
#include <vector>

class RingBuffer {
 public:
  // Makes room for at least `samples` samples, keeping the stored ones in order. Allocates
  // when it grows; a wrapped ring is unwrapped (the oldest sample moves to index 0).
  void Reserve(uint64_t samples);
  // Appends `samples` samples, growing the ring when they do not fit. Null or 0 changes nothing.
  void Push(const float* source, uint64_t samples);
  // Copies up to `samples` samples from `offset` samples behind the oldest, leaving the ring as
  // it is; returns the count copied (0 when the offset is not below the count).
  uint64_t Read(float* destination, uint64_t offset, uint64_t samples) const noexcept;
  // Takes up to `samples` of the oldest samples; returns the count taken.
  uint64_t Pop(float* destination, uint64_t samples) noexcept;
  // Appends `samples` samples that `generate(destination, count, offset)` writes in place:
  // called once when they fit before the end of the storage, else twice (up to the end with
  // offset 0, then from index 0 with the offset of the first piece's length).
  template <typename Generator>
  void PushGenerated(Generator&& generate, uint64_t samples);
  // Removes the oldest `samples` samples, never more than are stored.
  void Drop(uint64_t samples) noexcept;
  // Empty, with a capacity of 0 (the allocation is kept for the next growth).
  void Clear() noexcept;

  uint64_t GetCount() const noexcept { return _count; }
  uint64_t GetCapacity() const noexcept { return _storage.size(); }
  // Index of the oldest sample in the storage.
  uint64_t GetHead() const noexcept { return _head; }

 private:
  // Index of the first free slot behind the stored samples.
  uint64_t Tail() const noexcept;

  std::vector<float> _storage;
  uint64_t _head = 0;
  uint64_t _count = 0;
};

template <typename Generator>
void RingBuffer::PushGenerated(Generator&& generate, uint64_t samples) {
  if (samples == 0) return;
  if (GetCapacity() < _count + samples) Reserve(_count + samples);
  const uint64_t tail = Tail();
  const uint64_t first = std::min<uint64_t>(samples, GetCapacity() - tail);
  generate(_storage.data() + tail, first, uint64_t{0});
  if (first < samples) generate(_storage.data(), samples - first, first);
  _count += samples;
}
