#pragma once
// The median of the last N values pushed, in O(log N) a push: the values in arrival order in a
// ring, and the same values split into a lower half (a max-heap, holding the middle value when
// the count is odd) and an upper half (a min-heap). Both heaps index the ring's slots and every
// slot knows its place, so the oldest value leaves from the middle of either heap. Reset
// allocates; Push, Refill and Median do not. One thread (the owner's lock).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace dsp {

template <typename T>
class MedianFilter {
 public:
  // An empty window of `size` values.
  void Reset(uint32_t size) {
    Reset(size, T(0));
    for (auto& heap : _heaps) heap.clear();
    _count = 0;
  }

  // A window of `size` values, all `value`.
  void Reset(uint32_t size, T value) {
    _values.assign(size, value);
    _half.assign(size, kLower);
    _place.assign(size, 0);
    for (auto& heap : _heaps) {
      heap.clear();
      heap.reserve(size);
    }
    _start = 0;
    _count = 0;
    // Equal values make valid heaps in any order: slot i goes to the half that keeps the lower
    // one at least as large as the upper one and at most one larger.
    for (uint32_t slot = 0; slot < size; ++slot) Append(slot, slot % 2 == 0 ? kLower : kUpper);
    _count = size;
  }

  // Every slot becomes `value`; the window size stays.
  void Refill(T value) noexcept {
    for (T& stored : _values) stored = value;
  }

  // Adds `x`, dropping the oldest value when the window is full. Nothing for a window of 0.
  void Push(T x) noexcept {
    const uint32_t size = static_cast<uint32_t>(_values.size());
    if (size == 0) return;
    uint32_t slot;
    if (_count == size) {
      slot = _start;
      Remove(slot);
      _start = _start + 1 == size ? 0 : _start + 1;
    } else {
      slot = _start + _count < size ? _start + _count : _start + _count - size;
      ++_count;
    }
    _values[slot] = x;
    Append(slot, ChooseHalf(x));
    Rebalance();
  }

  // The middle value for an odd count, the mean of the two middle ones for an even count, 0 for
  // none.
  T Median() const noexcept {
    const std::vector<uint32_t>& lower = _heaps[kLower];
    const std::vector<uint32_t>& upper = _heaps[kUpper];
    if (lower.empty()) return T(0);
    if (lower.size() > upper.size()) return _values[lower.front()];
    return (_values[lower.front()] + _values[upper.front()]) / T(2);
  }

  uint32_t GetSize() const noexcept { return static_cast<uint32_t>(_values.size()); }
  uint32_t GetCount() const noexcept { return _count; }

 private:
  static constexpr uint8_t kLower = 0;  // max-heap
  static constexpr uint8_t kUpper = 1;  // min-heap

  uint8_t ChooseHalf(T x) const noexcept {
    const std::vector<uint32_t>& lower = _heaps[kLower];
    const std::vector<uint32_t>& upper = _heaps[kUpper];
    // An empty lower half next to a non-empty upper one (a window of 2 that just lost its lower
    // value) takes x only when that keeps the halves ordered.
    if (lower.empty()) return upper.empty() || !(x > _values[upper.front()]) ? kLower : kUpper;
    if (x < _values[lower.front()]) return kLower;
    if (upper.empty() || x > _values[upper.front()] || upper.size() < lower.size()) return kUpper;
    return kLower;
  }

  // One move restores sizes of lower = upper or upper + 1.
  void Rebalance() noexcept {
    const size_t lower = _heaps[kLower].size();
    const size_t upper = _heaps[kUpper].size();
    if (lower < upper) {
      Move(kUpper, kLower);
    } else if (lower >= upper + 2) {
      Move(kLower, kUpper);
    }
  }

  void Move(uint8_t from, uint8_t to) noexcept {
    const uint32_t slot = _heaps[from].front();
    Remove(slot);
    Append(slot, to);
  }

  // True when the value in `a` belongs above the one in `b` in `half`'s heap.
  bool Above(uint8_t half, uint32_t a, uint32_t b) const noexcept {
    return half == kLower ? _values[b] < _values[a] : _values[a] < _values[b];
  }

  void Append(uint32_t slot, uint8_t half) noexcept {
    std::vector<uint32_t>& heap = _heaps[half];
    _half[slot] = half;
    _place[slot] = static_cast<uint32_t>(heap.size());
    heap.push_back(slot);  // within the capacity Reset reserved
    SiftUp(half, _place[slot]);
  }

  void Remove(uint32_t slot) noexcept {
    const uint8_t half = _half[slot];
    std::vector<uint32_t>& heap = _heaps[half];
    const uint32_t place = _place[slot];
    const uint32_t last = heap.back();
    heap.pop_back();
    if (place == heap.size()) return;
    heap[place] = last;
    _place[last] = place;
    SiftUp(half, place);
    SiftDown(half, _place[last]);
  }

  void Swap(uint8_t half, uint32_t i, uint32_t j) noexcept {
    std::vector<uint32_t>& heap = _heaps[half];
    std::swap(heap[i], heap[j]);
    _place[heap[i]] = i;
    _place[heap[j]] = j;
  }

  void SiftUp(uint8_t half, uint32_t place) noexcept {
    const std::vector<uint32_t>& heap = _heaps[half];
    while (place > 0) {
      const uint32_t parent = (place - 1) / 2;
      if (!Above(half, heap[place], heap[parent])) return;
      Swap(half, place, parent);
      place = parent;
    }
  }

  void SiftDown(uint8_t half, uint32_t place) noexcept {
    const std::vector<uint32_t>& heap = _heaps[half];
    const uint32_t size = static_cast<uint32_t>(heap.size());
    for (;;) {
      uint32_t top = place;
      for (const uint32_t child : {2 * place + 1, 2 * place + 2}) {
        if (child < size && Above(half, heap[child], heap[top])) top = child;
      }
      if (top == place) return;
      Swap(half, place, top);
      place = top;
    }
  }

  std::vector<T> _values;        // the window's ring
  std::vector<uint8_t> _half;    // per slot: the heap that holds it
  std::vector<uint32_t> _place;  // per slot: its index in that heap
  std::vector<uint32_t> _heaps[2];
  uint32_t _start = 0;
  uint32_t _count = 0;
};

}  // namespace dsp
