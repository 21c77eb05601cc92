/*
 * Keeps a vector as a circle described by the index of the oldest sample and a count. Push and
 * PushGenerated append behind the last sample and may call Reserve first; Read, Pop and Drop only
 * copy out or move the head, so they never allocate.
 */
#include "rtpgraph/stretch_buffer/ring_buffer.h"

#include <cstring>

namespace {

// Copies `samples` samples of `storage` from `from` on, continuing at index 0 past the end.
void CopyOut(float* destination, const std::vector<float>& storage, uint64_t from, uint64_t samples) noexcept {
  // With 8 slots, `from` 6 and 5 samples, the first copy takes 2 and the second takes 3 from index
  // 0.
  const uint64_t first = std::min<uint64_t>(samples, storage.size() - from);
  std::memcpy(destination, storage.data() + from, first * sizeof(float));
  if (first < samples) std::memcpy(destination + first, storage.data(), (samples - first) * sizeof(float));
}

}  // namespace

uint64_t RingBuffer::Tail() const noexcept {
  const uint64_t capacity = GetCapacity();
  if (capacity == 0) return 0;
  // The head is below the capacity and the count not above it, so one subtraction is enough to
  // wrap.
  const uint64_t position = _head + _count;
  return position >= capacity ? position - capacity : position;
}

void RingBuffer::Reserve(uint64_t samples) {
  const uint64_t capacity = GetCapacity();
  if (capacity >= samples) return;
  // Contents that do not wrap stay in order when slots are added at the end; wrapped ones would
  // get a gap in their middle.
  if (_head + _count <= capacity) {
    _storage.resize(samples, 0.0f);
    return;
  }
  std::vector<float> grown(samples, 0.0f);
  CopyOut(grown.data(), _storage, _head, _count);
  _storage.swap(grown);
  _head = 0;
}

void RingBuffer::Push(const float* source, uint64_t samples) {
  if (source == nullptr || samples == 0) return;
  PushGenerated(
      [source](float* destination, uint64_t count, uint64_t offset) {
        std::memcpy(destination, source + offset, count * sizeof(float));
      },
      samples);
}

uint64_t RingBuffer::Read(float* destination, uint64_t offset, uint64_t samples) const noexcept {
  if (destination == nullptr || offset >= _count) return 0;
  samples = std::min(samples, _count - offset);
  if (samples == 0) return 0;
  CopyOut(destination, _storage, (_head + offset) % GetCapacity(), samples);
  return samples;
}

uint64_t RingBuffer::Pop(float* destination, uint64_t samples) noexcept {
  if (destination == nullptr) return 0;
  samples = std::min(samples, _count);
  if (samples == 0) return 0;
  CopyOut(destination, _storage, _head, samples);
  Drop(samples);
  return samples;
}

void RingBuffer::Drop(uint64_t samples) noexcept {
  samples = std::min(samples, _count);
  if (samples == 0) return;
  _count -= samples;
  // Samples were stored, so the capacity is not 0 here.
  _head = (_head + samples) % GetCapacity();
}

void RingBuffer::Clear() noexcept {
  _storage.clear();
  _head = 0;
  _count = 0;
}
