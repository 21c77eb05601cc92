#pragma once
// The factory of a kind of pooled media object (audio buffers, later video buffers). It keeps
// no free list: every Get makes a new object, which is deleted with its last handle. One
// process-wide pool per kind exists while the media library runs. Any thread.

#include <cstddef>
#include <memory>
#include <new>

namespace media {

template <typename T>
class ObjectPool {
 public:
  ObjectPool() noexcept = default;
  virtual ~ObjectPool() = default;
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  // A new object; null when memory runs out. The size hint is not used.
  std::unique_ptr<T> Get(size_t sizeHint = 0) const noexcept {
    (void)sizeHint;
    return std::unique_ptr<T>(new (std::nothrow) T());
  }
};

}  // namespace media
