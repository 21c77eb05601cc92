#pragma once
// The process's one reporter of left-out counts: every RepeatLimiter is on its list from its
// construction to its destruction, and a thread of its own writes "<kept line> (N more left out)"
// for each limiter whose burst ended with occurrences left out once its interval has passed. The
// thread sleeps without a deadline while no limiter holds such a count, and otherwise looks every
// half second; it starts with the first limiter made and ends at the process's exit.
// Lines are written outside the lock, so a limiter's owner may destroy it at any time: its
// destructor waits for a round that visits it, and the reporter never touches it afterwards.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/statistics/repeat_limiter.h"

class RepeatReporter {
 public:
  // How often the thread looks while a count waits for its interval.
  static constexpr uint32_t kRoundMs = 500;

  static RepeatReporter& Instance();

  RepeatReporter() = default;
  ~RepeatReporter();
  RepeatReporter(const RepeatReporter&) = delete;
  RepeatReporter& operator=(const RepeatReporter&) = delete;

  // A limiter's construction and destruction (any thread).
  void Register(RepeatLimiter& limiter);
  void Unregister(RepeatLimiter& limiter);
  // A limiter now holds a count that its kept line is to say: wakes the thread. Neither locks
  // nor allocates (a futex wake at most), so an audio thread may call it.
  void NoteCount() noexcept;
  // Starts the thread unless it runs (a limiter's construction; the first call takes a lock and
  // starts it, later ones only read a flag).
  void EnsureStarted() noexcept;
  // Writes, on the caller's thread, the line of every limiter whose count is due by the clock in
  // force. True when some limiter holds a count that waits for its interval. While a test's
  // manual clock is in force the thread says nothing, so that the test's lines come as it moves
  // its clock: the test calls this to have the counts said.
  bool ReportDue();

 private:
  // Ends the thread for good (at exit, or at destruction).
  void Stop() noexcept;
  // ReportDue at `now` (the counter + 1), or by the clock in force when 0.
  bool Round(uint64_t now);
  void Run();

  std::mutex mutex_;  // the list and the starting of the thread
  RepeatLimiter* first_ = nullptr;
  std::mutex round_mutex_;  // one round at a time
  std::vector<RepeatLimiter::OwedLine> owed_;  // under round_mutex_
  std::atomic<bool> started_{false};
  std::thread thread_;
  pid_t started_in_ = 0;  // the process that started the thread
  // Moves on with every NoteCount; the idle thread waits for it to move.
  std::atomic<uint32_t> counts_noted_{0};
  std::mutex wait_mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // under wait_mutex_
  std::atomic<bool> stopping_{false};
};
