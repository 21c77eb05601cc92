#include "foundation/time/clock.h"

#include <algorithm>
#include <stdexcept>
#include <time.h>

namespace foundation {
namespace {

constinit RealClock g_real_clock;
// Null while the real clock is in force, so reading it costs one load and no virtual call.
std::atomic<Clock*> g_installed{nullptr};

}  // namespace

void Clock::SleepUntil(uint64_t deadline) {
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  while (WaitStep(lock, cv, deadline)) {
  }
}

uint64_t RealClock::ReadPerfCounter() noexcept {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * kTicksPerSecond + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

int64_t RealClock::ReadWallTime100ns() noexcept {
  timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * static_cast<int64_t>(kTicksPerSecond) + ts.tv_nsec / 100;
}

bool RealClock::WaitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         uint64_t deadline) {
  // The counter is CLOCK_MONOTONIC, which is also the steady clock's, so the deadline converts
  // to a steady time point without reading either clock again.
  constexpr uint64_t kMaxSteadyTicks = static_cast<uint64_t>(INT64_MAX) / 100;
  if (deadline >= kMaxSteadyTicks) {
    cv.wait(lock);
    return true;
  }
  if (ReadPerfCounter() >= deadline) return false;
  const std::chrono::steady_clock::time_point until{
      std::chrono::nanoseconds(static_cast<int64_t>(deadline) * 100)};
  cv.wait_until(lock, until);
  return true;
}

// A thread blocked in ManualClock::WaitStep. `notifying` counts the Advance calls that are
// about to lock `mutex` and notify `cv`; the record (and with it the caller's mutex and
// condition variable) must outlive them, so the waiter leaves only when it is 0.
struct ManualClock::Waiter {
  std::mutex* mutex;
  std::condition_variable* cv;
  uint64_t deadline;
  std::thread::id thread;
  int notifying = 0;
};

ManualClock::ManualClock(int64_t wall_time_100ns, uint64_t perf_counter)
    : perf_counter_(perf_counter), wall_time_(wall_time_100ns) {}

ManualClock::~ManualClock() = default;

uint64_t ManualClock::PerfCounter() const noexcept { return perf_counter_.load(); }

int64_t ManualClock::WallTime100ns() const noexcept { return wall_time_.load(); }

bool ManualClock::WaitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           uint64_t deadline) {
  Waiter self{lock.mutex(), &cv, deadline, std::this_thread::get_id()};
  {
    // Reading the time and joining the list in one step: an Advance either came before (and
    // the deadline test sees it) or comes after and finds this waiter.
    std::lock_guard<std::mutex> guard(mutex_);
    if (perf_counter_.load() >= deadline) return false;
    waiters_.push_back(&self);
    woken_.erase(std::remove(woken_.begin(), woken_.end(), self.thread), woken_.end());
    changed_.notify_all();
  }
  // Advance locks the caller's mutex before notifying, so the notification cannot fall between
  // the test above and this wait.
  cv.wait(lock);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (self.notifying == 0) {
      EraseWaiter(&self);
      return true;
    }
  }
  // An Advance is about to lock the caller's mutex: let it, then leave.
  lock.unlock();
  {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return self.notifying == 0; });
    EraseWaiter(&self);
  }
  lock.lock();
  return true;
}

void ManualClock::EraseWaiter(const Waiter* waiter) {
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
  changed_.notify_all();
}

void ManualClock::Advance(std::chrono::nanoseconds duration) {
  if (duration.count() < 0) throw std::invalid_argument("ManualClock::Advance: negative duration");
  AdvanceTicks(static_cast<uint64_t>(duration.count()) / 100);
}

void ManualClock::AdvanceTicks(uint64_t ticks) {
  std::vector<Waiter*> due;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const uint64_t now = perf_counter_.load() + ticks;
    perf_counter_.store(now);
    wall_time_.store(wall_time_.load() + static_cast<int64_t>(ticks));
    for (Waiter* waiter : waiters_) {
      if (waiter->deadline <= now) {
        ++waiter->notifying;
        due.push_back(waiter);
        woken_.push_back(waiter->thread);
      }
    }
  }
  for (Waiter* waiter : due) {
    { std::lock_guard<std::mutex> caller(*waiter->mutex); }
    waiter->cv->notify_all();
  }
  if (due.empty()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  for (Waiter* waiter : due) --waiter->notifying;
  changed_.notify_all();
}

void ManualClock::AdvanceTo(uint64_t perf_counter) {
  const uint64_t now = perf_counter_.load();
  if (perf_counter > now) AdvanceTicks(perf_counter - now);
}

void ManualClock::SetWallTime100ns(int64_t wall_time_100ns) {
  std::lock_guard<std::mutex> guard(mutex_);
  wall_time_.store(wall_time_100ns);
}

size_t ManualClock::WaiterCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiters_.size();
}

bool ManualClock::WaitForWaiters(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, timeout, [&] { return waiters_.size() >= count; });
}

bool ManualClock::WaitForDeadline(uint64_t deadline, std::chrono::milliseconds timeout) const {
  return WaitForDeadlineCount(deadline, 1, timeout);
}

bool ManualClock::WaitForDeadlineCount(uint64_t deadline, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(mutex_);
  // A waiter's deadline is fixed while it waits: a new one joins the list, which notifies.
  return changed_.wait_for(guard, timeout, [&] {
    return static_cast<size_t>(std::count_if(waiters_.begin(), waiters_.end(), [&](const Waiter* waiter) {
             return waiter->deadline == deadline;
           })) >= count;
  });
}

bool ManualClock::WaitForSettled(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, timeout, [&] { return waiters_.size() >= count && woken_.empty(); });
}

uint64_t ManualClock::NextDeadline() const {
  std::lock_guard<std::mutex> guard(mutex_);
  uint64_t next = kNoDeadline;
  for (const Waiter* waiter : waiters_) next = std::min(next, waiter->deadline);
  return next;
}

Clock& CurrentClock() noexcept {
  Clock* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : g_real_clock;
}

ScopedClock::ScopedClock(Clock& clock) noexcept
    : previous_(g_installed.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() { g_installed.store(previous_, std::memory_order_release); }

Clock* InstalledClock() noexcept { return g_installed.load(std::memory_order_acquire); }

}  // namespace foundation

int64_t GetWallTime100ns() noexcept {
  foundation::Clock* installed = foundation::InstalledClock();
  return installed != nullptr ? installed->WallTime100ns()
                              : foundation::RealClock::ReadWallTime100ns();
}
