#pragma once
// A shared object that one thread replaces while others take it, e.g. a stream's set-up read by
// the socket thread for every packet. Taking it copies the pointer under a mutex of its own, held
// only for that copy: no allocation, and no lock that anything slow ever holds. The standard
// library's atomic shared pointer of this toolchain releases its internal lock without ordering
// after a load, so a replacement could race with a reader's last look at the old pointer.

#include <memory>
#include <mutex>
#include <utility>

template <typename T>
class PublishedPtr {
 public:
  PublishedPtr() = default;
  explicit PublishedPtr(std::shared_ptr<T> initial) : _ptr(std::move(initial)) {}
  PublishedPtr(const PublishedPtr&) = delete;
  PublishedPtr& operator=(const PublishedPtr&) = delete;

  // The object published last; any thread.
  std::shared_ptr<T> load() const {
    const std::lock_guard<std::mutex> lock(_mutex);
    return _ptr;
  }
  // Publishes `next`; the object it replaces is released outside the lock, by whichever thread
  // lets it go last.
  void store(std::shared_ptr<T> next) {
    {
      const std::lock_guard<std::mutex> lock(_mutex);
      _ptr.swap(next);
    }
  }

 private:
  mutable std::mutex _mutex;
  std::shared_ptr<T> _ptr;
};
