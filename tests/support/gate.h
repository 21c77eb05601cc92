#pragma once
// A gate a test holds another thread at: the thread passes through Enter only once the test has
// released the gate, and the test can wait (5 s at most) until the thread has arrived. Any
// thread.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_support {

class Gate {
 public:
  // Marks the caller as arrived and waits until the gate is released.
  void Enter() {
    std::unique_lock lock(_mutex);
    _entered = true;
    _changed.notify_all();
    _changed.wait(lock, [this] { return _released; });
  }
  // True once a thread has entered; false after 5 s without one.
  bool WaitEntered() {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(5), [this] { return _entered; });
  }
  void Release() {
    std::lock_guard lock(_mutex);
    _released = true;
    _changed.notify_all();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _entered = false;
  bool _released = false;
};

}  // namespace test_support
