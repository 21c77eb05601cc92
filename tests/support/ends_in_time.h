#pragma once
// Running a call that must not block (an open of a FIFO, a read of a special entry) so that a
// fault fails the test instead of hanging it: the call runs on a thread of its own, and one still
// running at the deadline is released by the test (typically by opening the FIFO's ends).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Runs `call` on a thread of its own and waits for its end until `deadline` has passed. A call
// still running then is released by `release`, again every few milliseconds until it has ended
// (a released call may be held again further on); each release returns a descriptor to close
// once the call has ended, or -1. True when the call ended in time.
inline bool EndsInTime(const std::function<void()>& call, const std::function<int()>& release,
                       std::chrono::steady_clock::duration deadline = std::chrono::seconds(10)) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread thread([&] {
    call();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_all();
  });
  std::vector<int> held;
  bool inTime;
  {
    std::unique_lock<std::mutex> lock(mutex);
    inTime = ended.wait_for(lock, deadline, [&] { return done; });
    while (!done) {
      held.push_back(release());
      ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; });
    }
  }
  thread.join();
  for (const int fd : held) {
    if (fd >= 0) ::close(fd);
  }
  return inTime;
}

// Releases whatever is held in an open of the FIFO at `path` (or behind the link there): opens
// its reading end, which lets a writer go on, and opens and closes its writing end, which lets a
// reader go on (to an end of file). Returns the reading end, to be closed once the call has ended,
// so that a released writer's bytes have a reader and raise no SIGPIPE.
inline int ReleaseFifo(const std::string& path) {
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  return reader;
}

}  // namespace test_support
