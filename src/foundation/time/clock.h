// The process's time source: every component that measures durations, sets deadlines, waits for
// a time or stamps the wall-clock time asks the current Clock, so a test can install a
// ManualClock and move minutes, hours or days in an instant.
//
// Two time lines, both in 100-ns ticks:
//   - the performance counter: monotonic, unsigned, 10,000,000 ticks per second. The real clock
//     reads CLOCK_MONOTONIC, so a tick count t is also std::chrono::steady_clock's time point
//     t * 100 ns. Durations, deadlines and timeouts use it.
//   - the wall clock: signed ticks since 1970-01-01 00:00:00 UTC (CLOCK_REALTIME). Only time
//     stamps, file names, calendar minutes and hours use it; it may step.
//
// Waiting: a component that would write cv.wait_until(lock, steady_deadline, pred) writes
//   foundation::CurrentClock().WaitUntil(lock, cv, deadline_ticks, pred)
// with its own std::mutex and std::condition_variable, and keeps notifying the condition
// variable as before. On the real clock this is exactly a steady-clock wait_until. On a manual
// clock the waiter registers with the clock, and ManualClock::Advance wakes every waiter whose
// deadline has come (it takes the waiter's mutex before notifying, so no wake-up is lost).
//
// Installing: ScopedClock puts a clock in place for the life of the scope and then restores the
// previous one. Install it before starting the components under test and let it go only after
// they have stopped: a thread that still calls into a destroyed clock is a fault.
//
// Every operation may be called from any thread. Reading the real clock neither allocates nor
// locks: one atomic load and a vDSO clock read.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace foundation {

// Ticks of the performance counter and of the wall clock per second.
inline constexpr uint64_t kTicksPerSecond = 10'000'000;
inline constexpr uint64_t kTicksPerMillisecond = 10'000;
// The same as signed values, for arithmetic on wall-clock times (an instant before 1970 is a
// negative count of ticks).
inline constexpr int64_t kWallTicksPerSecond = 10'000'000;
inline constexpr int64_t kWallTicksPerMillisecond = 10'000;
// A deadline that never comes: WaitUntil with it waits for the predicate alone.
inline constexpr uint64_t kNoDeadline = UINT64_MAX;

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  // The monotonic counter in 100-ns ticks; 0 only when it cannot be read.
  virtual uint64_t PerfCounter() const noexcept = 0;
  // The wall clock in 100-ns ticks since 1970-01-01 00:00:00 UTC.
  virtual int64_t WallTime100ns() const noexcept = 0;

  // One wait step, the primitive under WaitUntil. `lock` must hold its mutex on entry and holds
  // it again on return. Returns false at once, without waiting, when the counter has reached
  // `deadline`; otherwise waits on `cv` until notified, until the deadline, or spuriously, and
  // returns true (the caller then tests its predicate and the deadline again).
  virtual bool WaitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                        uint64_t deadline) = 0;

  // Waits until pred() is true or the counter reaches `deadline` (ticks of PerfCounter, or
  // kNoDeadline). `lock` holds its mutex on entry and on return; pred is called under it.
  // Returns the last value of pred(), like std::condition_variable::wait_until.
  template <class Pred>
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 uint64_t deadline, Pred pred) {
    while (!pred()) {
      if (!WaitStep(lock, cv, deadline)) return pred();
    }
    return true;
  }

  // WaitUntil with the deadline `ms` milliseconds after now on this clock.
  template <class Pred>
  bool WaitForMs(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t ms,
                 Pred pred) {
    return WaitUntil(lock, cv, DeadlineAfterMs(ms), pred);
  }

  // Sleeps until the counter reaches `deadline`; nothing else ends the sleep.
  void SleepUntil(uint64_t deadline);
  void SleepForMs(uint64_t ms) { SleepUntil(DeadlineAfterMs(ms)); }

  // The counter value `ms` milliseconds from now.
  uint64_t DeadlineAfterMs(uint64_t ms) const noexcept {
    return PerfCounter() + ms * kTicksPerMillisecond;
  }
};

// The machine's clocks: CLOCK_MONOTONIC and CLOCK_REALTIME. Stateless.
class RealClock final : public Clock {
 public:
  constexpr RealClock() = default;
  uint64_t PerfCounter() const noexcept override { return ReadPerfCounter(); }
  int64_t WallTime100ns() const noexcept override { return ReadWallTime100ns(); }
  bool WaitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                uint64_t deadline) override;

  // The machine's clocks without going through any installed clock.
  static uint64_t ReadPerfCounter() noexcept;
  static int64_t ReadWallTime100ns() noexcept;
};

// A clock that stands still until a test moves it. Advancing moves the counter and the wall
// clock together and wakes every waiter whose deadline has come; SetWallTime100ns steps the wall
// clock alone (as an adjustment of the system time would).
class ManualClock final : public Clock {
 public:
  // 2024-01-01 00:00:00 UTC, and one hour of uptime (a counter of 0 would mean "no counter").
  static constexpr int64_t kDefaultWallTime100ns = 1'704'067'200LL * 10'000'000LL;
  static constexpr uint64_t kDefaultPerfCounter = 3600ULL * kTicksPerSecond;

  explicit ManualClock(int64_t wall_time_100ns = kDefaultWallTime100ns,
                       uint64_t perf_counter = kDefaultPerfCounter);
  ~ManualClock() override;

  uint64_t PerfCounter() const noexcept override;
  int64_t WallTime100ns() const noexcept override;
  bool WaitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                uint64_t deadline) override;

  // Moves both time lines forward and wakes the waiters that are due. Returns once every due
  // waiter has been notified (not once it has run). A negative duration throws
  // std::invalid_argument: the counter never goes back. Each due waiter's mutex is taken briefly,
  // so the caller must not hold a mutex that a waiter on this clock waits with.
  void Advance(std::chrono::nanoseconds duration);
  void AdvanceTicks(uint64_t ticks);
  void AdvanceMs(uint64_t ms) { AdvanceTicks(ms * kTicksPerMillisecond); }
  // Moves both time lines so that the counter reads `perf_counter` (nothing when it already
  // does or is past it).
  void AdvanceTo(uint64_t perf_counter);

  // Steps the wall clock to a new value, forward or back; the counter and waiters are untouched.
  void SetWallTime100ns(int64_t wall_time_100ns);

  // Threads currently blocked in WaitStep on this clock.
  size_t WaiterCount() const;
  // Waits in real time, at most `timeout`, until at least `count` threads wait on this clock;
  // lets a test advance only once the component under test has gone to sleep. True on success.
  bool WaitForWaiters(size_t count, std::chrono::milliseconds timeout) const;
  // Waits in real time, at most `timeout`, until a thread waits on this clock with exactly
  // `deadline` (other waiters may be due earlier); lets a test advance once a component has armed
  // the deadline it expects. True on success.
  bool WaitForDeadline(uint64_t deadline, std::chrono::milliseconds timeout) const;
  // Waits in real time, at most `timeout`, until at least `count` threads wait on this clock and
  // every thread that a step woke has waited on it again: what the steps made due has run, and
  // the components have gone back to sleep. True on success; a woken thread that waits on
  // something else now, or has ended, keeps it waiting until the time-out.
  bool WaitForSettled(size_t count, std::chrono::milliseconds timeout) const;
  // The same until at least `count` threads wait with exactly `deadline`: lets a test advance
  // once every component clocked on that deadline has finished its round.
  bool WaitForDeadlineCount(uint64_t deadline, size_t count, std::chrono::milliseconds timeout) const;
  // The earliest deadline of the current waiters; kNoDeadline when none waits with one.
  uint64_t NextDeadline() const;

 private:
  struct Waiter;
  void EraseWaiter(const Waiter* waiter);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // waiter list, woken threads or a notification count changed
  std::atomic<uint64_t> perf_counter_;       // written under mutex_, read lock-free
  std::atomic<int64_t> wall_time_;
  std::vector<Waiter*> waiters_;
  std::vector<std::thread::id> woken_;  // threads a step woke that have not waited again yet
};

// The clock in force: the one installed by the innermost live ScopedClock, else the real clock.
Clock& CurrentClock() noexcept;
// The installed clock, or null while the real clock is in force (lets hot readers skip the
// virtual call).
Clock* InstalledClock() noexcept;

// Puts a clock in place for the life of this object, then restores the one before it. Scopes
// nest and must end in the reverse order of their start.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) noexcept;
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace foundation

// The wall clock of the clock in force, in 100-ns ticks since 1970-01-01 00:00:00 UTC. Log
// entries, metric time points and calendar windows take their time from here.
int64_t GetWallTime100ns() noexcept;
