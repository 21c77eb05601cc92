#pragma once
// Waiting in tests for what another thread or process does: until a condition holds, at most a
// deadline of real time, so that a loaded machine makes a test slower, never wrong. What a
// recorder announces on a condition variable is waited for there (the recorders' own WaitFor);
// what the manual clock's waiters do, with ManualClock::WaitForIdle; this is for the rest.

#include <algorithm>
#include <chrono>
#include <thread>

namespace test_support {

// Waits until `condition()` holds or `timeout` has passed; returns whether it holds. The state it
// reads is announced nowhere (a socket's state, a file, another process, a counter), so it is
// looked at again after a pause that grows from 1 ms to 20 ms.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
  while (!condition()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return condition();
    // Real time: the pause between two looks at state that nothing announces.
    std::this_thread::sleep_for(std::min(pause, deadline - now));
    pause = std::min<std::chrono::steady_clock::duration>(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace test_support
