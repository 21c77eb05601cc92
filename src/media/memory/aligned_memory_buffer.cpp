/*
 * Manages a byte block and the size of the data in it. Growth runs from Resize and PutDataToBuffer
 * through Reserve to AllocateBufferMemory, which installs the new block while Reserve still
 * remembers the old one, copies the data over and frees it last. The data pointer of owned memory
 * lies one guard inside its block, so each free steps back by kGuardBytes.
 */
#include "media/memory/aligned_memory_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"

namespace media {
namespace {

void* PosixAlignedAllocate(size_t alignment, size_t bytes) {
  void* block = nullptr;
  return posix_memalign(&block, alignment, bytes) == 0 ? block : nullptr;
}

constinit std::atomic<impl::AlignedAllocateFn> g_allocate{&PosixAlignedAllocate};

// Failed allocations since the last success anywhere in the process: only the first of a run
// is logged, so that a starving process does not flood its log.
constinit std::atomic<uint64_t> g_failures{0};

constexpr size_t kBlockOverhead = 2 * AlignedMemoryBuffer::kGuardBytes;

void WriteError(const char* text) {
  if (std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) log->WriteAlways(text);
}

}  // namespace

namespace impl {
void SetAlignedAllocatorForTesting(AlignedAllocateFn allocate) noexcept {
  g_allocate.store(allocate != nullptr ? allocate : &PosixAlignedAllocate);
}
}  // namespace impl

AlignedMemoryBuffer::~AlignedMemoryBuffer() { FreeOwnedMemory(); }

void AlignedMemoryBuffer::FreeOwnedMemory() noexcept {
  if (_data != nullptr && !_external) std::free(_data - kGuardBytes);
}

bool AlignedMemoryBuffer::AllocateBufferMemory(size_t size) noexcept {
  void* block = nullptr;
  size_t capacity = 0;
  // Rounding up adds at most 31 bytes and the guards 64; a size that would overflow with them
  // leaves the block null and takes the failure path below.
  if (size <= SIZE_MAX - (kAlignment - 1) - kBlockOverhead) {
    // For 33 bytes the capacity is 64 and the block 128: guard at 0, data at 32, guard at 96.
    capacity = (size + kAlignment - 1) / kAlignment * kAlignment;
    block = g_allocate.load()(kAlignment, capacity + kBlockOverhead);
  }
  if (block == nullptr) {
    // fetch_add returns the count before this failure, so 0 marks the first of a run.
    if (g_failures.fetch_add(1) == 0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "AlignedMemoryBuffer::_AllocateBufferMemory - aligned_malloc() has failed to "
                    "allocate %zu (0x%zX) bytes",
                    size, size);
      WriteError(text);
    }
    return false;
  }
  g_failures.store(0);
  uint8_t* bytes = static_cast<uint8_t*>(block);
  std::memset(bytes, 0, kGuardBytes);
  std::memset(bytes + kGuardBytes + capacity, 0, kGuardBytes);
  _data = bytes + kGuardBytes;
  _capacity = capacity;
  _external = false;
  return true;
}

bool AlignedMemoryBuffer::Reserve(size_t capacity, bool exact) noexcept {
  if (!exact || _external) {
    // Growth adds no slack beyond the rounding to 32, so repeated small appends reallocate about
    // once per 32 bytes.
    if (_capacity >= capacity) return true;
    if (_external) return false;
  }
  if (capacity == 0) {
    FreeOwnedMemory();
    _data = nullptr;
    _capacity = 0;
    _size = 0;
    _external = false;
    return true;
  }
  // An exact request for the capacity the buffer already has changes nothing.
  if (_data != nullptr && capacity <= _capacity && _capacity - capacity < kAlignment) return true;

  // AllocateBufferMemory overwrites _data on success, so the old block must be remembered here.
  uint8_t* const oldData = _data;
  const size_t oldSize = _size;
  if (!AllocateBufferMemory(capacity)) return false;
  // An exact request may shrink: 50 data bytes moved into a capacity of 32 leave the first 32.
  _size = std::min(_capacity, oldSize);
  if (_size != 0) std::memcpy(_data, oldData, _size);
  if (oldData != nullptr) std::free(oldData - kGuardBytes);  // owned: external returned above
  return true;
}

bool AlignedMemoryBuffer::Resize(size_t size) noexcept {
  if (_capacity < size && !Reserve(size, false)) return false;
  _size = size;
  return true;
}

bool AlignedMemoryBuffer::PutDataToBuffer(size_t position, const void* data, size_t length) noexcept {
  if (_capacity < position && !Reserve(position, false)) return false;
  // The cut at position stays even if the append below then fails.
  _size = position;
  if (length == 0) return true;
  if (data == nullptr) {
    WriteError("AlignedMemoryBuffer::PutDataToBuffer(): !pt_data");
    return false;
  }
  // The first test keeps position + length from wrapping to a small number that Reserve would
  // accept.
  if (position > SIZE_MAX - length || !Reserve(position + length, false)) return false;
  std::memmove(_data + position, data, length);
  _size = position + length;
  return true;
}

bool AlignedMemoryBuffer::DiscardFront(size_t count) noexcept {
  if (count == 0) return true;
  if (count < _size) {
    std::memmove(_data, _data + count, _size - count);
    _size -= count;
    return true;
  }
  const bool withinData = count == _size;
  _size = 0;
  return withinData;
}

void AlignedMemoryBuffer::SetExternal(void* data, size_t capacity, size_t size) noexcept {
  FreeOwnedMemory();
  _data = static_cast<uint8_t*>(data);
  _capacity = data != nullptr ? capacity : 0;
  // Null data has set the capacity to 0, so the size becomes 0 too.
  _size = std::min(size, _capacity);
  _external = true;
}

}  // namespace media
