#pragma once
// The byte store behind every audio buffer: a growable block aligned to 32 bytes with 32 zeroed
// guard bytes on each side, so that vectorised kernels may touch one vector beyond either end;
// or a view of memory that the caller owns. Keeps a data size apart from the capacity. Used by
// one thread at a time; only the allocation-failure count is shared (atomically).

#include <cstddef>
#include <cstdint>

namespace media {

class AlignedMemoryBuffer {
 public:
  static constexpr size_t kAlignment = 32;
  static constexpr size_t kGuardBytes = 32;

  AlignedMemoryBuffer() noexcept = default;
  virtual ~AlignedMemoryBuffer();
  AlignedMemoryBuffer(const AlignedMemoryBuffer&) = delete;
  AlignedMemoryBuffer& operator=(const AlignedMemoryBuffer&) = delete;

  // The first data byte; null while the buffer holds no memory.
  uint8_t* GetData() const noexcept { return _data; }
  // Bytes usable from GetData on (a multiple of 32 for owned memory).
  size_t GetCapacity() const noexcept { return _capacity; }
  // Bytes of valid data, at most the capacity.
  size_t GetSize() const noexcept { return _size; }
  // Whether the memory belongs to the caller (never freed, grown or replaced here).
  bool IsExternal() const noexcept { return _external; }

  // Not exact (or external): makes sure at least `capacity` bytes are usable; an external buffer
  // cannot grow. Exact (owned): reallocates to exactly `capacity` rounded up to 32, smaller or
  // larger, keeping as many leading data bytes as fit; 0 frees the memory. False, with the old
  // memory and data kept, when the allocation fails.
  bool Reserve(size_t capacity, bool exact) noexcept;
  // Sets the data size, growing the capacity (not exact) when needed; bytes past the old size
  // are not initialised. Shrinking never reallocates. False, unchanged, when growing fails.
  bool Resize(size_t size) noexcept;
  // Makes the data end at `position` and then appends `length` bytes from `data` there,
  // growing as needed. False when growing fails or `data` is null with a length (logged).
  bool PutDataToBuffer(size_t position, const void* data, size_t length) noexcept;
  // Drops `count` bytes from the front, moving the rest down; a count at or above the size
  // empties the buffer. False when the count exceeded the size.
  bool DiscardFront(size_t count) noexcept;
  // Frees owned memory and views `capacity` bytes of caller memory at `data` holding `size`
  // bytes of data (cut to the capacity). The caller keeps the memory alive and frees it.
  void SetExternal(void* data, size_t capacity, size_t size) noexcept;

 private:
  // Points the buffer at a new owned block of `size` rounded up to 32 bytes with zeroed guards,
  // leaving the old block (if any) to the caller. On failure the buffer is unchanged and the
  // first failure after a success anywhere in the process writes one error line.
  bool AllocateBufferMemory(size_t size) noexcept;
  void FreeOwnedMemory() noexcept;

  uint8_t* _data = nullptr;
  size_t _capacity = 0;
  size_t _size = 0;
  bool _external = false;
};

namespace impl {

// Test seam: the allocator behind owned blocks; (alignment, bytes) -> block or null. The block
// is released with free(). Null restores posix_memalign. Not for use while buffers allocate on
// other threads.
using AlignedAllocateFn = void* (*)(size_t alignment, size_t bytes);
void SetAlignedAllocatorForTesting(AlignedAllocateFn allocate) noexcept;

}  // namespace impl

}  // namespace media
