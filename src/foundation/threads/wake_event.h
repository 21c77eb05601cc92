#pragma once
// A sticky wake-up signal (an auto-reset event) whose waits run on the injectable clock, so a
// test with a manual clock sees the waiter and can time its timeouts. Set never blocks for
// long and may be called while the caller holds its own locks (a device callback does); a
// signal given while nobody waits is kept until the next wait takes it. Any thread may Set;
// one thread at a time waits.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace os {

class WakeEvent {
 public:
  WakeEvent() = default;
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Signals the event; a waiter returns, or the next wait returns at once.
  void Set();
  // Waits until the event is signalled and takes the signal.
  void Wait();
  // Waits at most `ms` milliseconds of the current clock; true (signal taken) when signalled.
  bool WaitForMs(uint64_t ms);
  // Waits until the current clock's counter reaches `deadline` (foundation::kNoDeadline: no
  // limit); true (signal taken) when signalled.
  bool WaitUntil(uint64_t deadline);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace os
