#pragma once
// A queue safe for any number of threads: a plain mutex around a double-ended queue, with
// pushes and pops at both ends and a closed flag under which pushes drop their element. The
// TCP send queue and the brain's event queue are instances. No capacity limit of its own;
// PushBackBounded and PushBackRangeBounded let a producer that a peer drives keep it bounded.

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

template <typename T>
class ConcurrentQueue {
 public:
  ConcurrentQueue() = default;
  ConcurrentQueue(const ConcurrentQueue&) = delete;
  ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;
  virtual ~ConcurrentQueue() = default;

  // Appends at the back; drops the element while the queue is closed.
  void PushBack(T element) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_closed) _queue.push_back(std::move(element));
  }

  // Appends at the back while fewer than `limit` elements are queued; false (the element
  // dropped) when the queue is full or closed.
  bool PushBackBounded(T element, size_t limit) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_closed || _queue.size() >= limit) return false;
    _queue.push_back(std::move(element));
    return true;
  }

  // Appends `count` elements copied from `first` on, in order and with no other push between
  // them; drops them while the queue is closed.
  void PushBackRange(const T* first, size_t count) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_closed) return;
    for (size_t i = 0; i < count; ++i) _queue.push_back(first[i]);
  }

  // Appends `count` elements copied from `first` on, as PushBackRange, when the queue then holds
  // at most `limit`; false (none appended) when they do not fit or the queue is closed.
  bool PushBackRangeBounded(const T* first, size_t count, size_t limit) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_closed || count > limit || _queue.size() > limit - count) return false;
    for (size_t i = 0; i < count; ++i) _queue.push_back(first[i]);
    return true;
  }

  // Inserts at the front; drops the element while the queue is closed. True when the queue was
  // empty before the call (also when the element was dropped).
  bool PushFront(T element) {
    std::lock_guard<std::mutex> lock(_mutex);
    const bool wasEmpty = _queue.empty();
    if (!_closed) _queue.push_front(std::move(element));
    return wasEmpty;
  }

  // The element taken from the front, or an empty value when the queue is empty.
  T TryPop() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_queue.empty()) return T();
    T element = std::move(_queue.front());
    _queue.pop_front();
    return element;
  }

  // The element taken from the back, or an empty value when the queue is empty.
  T TryPopBack() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_queue.empty()) return T();
    T element = std::move(_queue.back());
    _queue.pop_back();
    return element;
  }

  // Exchanges the contents with `taken` in one step: the caller receives every queued element
  // (front to back as queued) and hands in an emptied deque whose storage the queue reuses.
  void SwapContents(std::deque<T>& taken) {
    std::lock_guard<std::mutex> lock(_mutex);
    _queue.swap(taken);
  }

  // Removes elements from the front while `pred(element)` holds; the first for which it does
  // not stays. Returns how many were removed.
  template <typename Pred>
  size_t DropFrontWhile(Pred pred) {
    std::deque<T> dropped;
    std::lock_guard<std::mutex> lock(_mutex);
    while (!_queue.empty() && pred(_queue.front())) {
      dropped.push_back(std::move(_queue.front()));
      _queue.pop_front();
    }
    return dropped.size();
  }

  // Removes and destroys every element.
  void Clear() {
    std::deque<T> dropped;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      dropped.swap(_queue);
    }
  }

  size_t Size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _queue.size();
  }

  // The closed flag has no lock of its own: its owner sets or clears it under the queue's mutex.
  void SetClosed(bool closed) {
    std::lock_guard<std::mutex> lock(_mutex);
    _closed = closed;
  }
  bool IsClosed() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _closed;
  }

 private:
  mutable std::mutex _mutex;
  std::deque<T> _queue;
  bool _closed = false;
};
