#include "foundation/timers/simple_timer_service.h"

#include <algorithm>

#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "foundation/time/sleep.h"
#include "foundation/timers/simple_timer.h"

namespace cmn {
namespace {

// Waiting with nothing armed needs no test clock; keeping off it lets a test remove its clock
// once its own timers are stopped.
foundation::RealClock g_real_clock;

// An exception leaving a callback ends the process here.
void Fire(SimpleTimer* timer, void (SimpleTimer::*on_timer)()) noexcept { (timer->*on_timer)(); }

}  // namespace

SimpleTimerService& SimpleTimerService::Instance() {
  static SimpleTimerService service;
  return service;
}

SimpleTimerService::~SimpleTimerService() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    // The process may end from a callback; the thread cannot wait for itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  // Timers still armed now are never called.
  armed_.clear();
}

bool SimpleTimerService::Start(SimpleTimer& timer, uint32_t milliseconds) {
  const int64_t due = static_cast<int64_t>(GetPerfCounter() + MillisecondsToPerfTicks(milliseconds));
  std::unique_lock<std::mutex> lock(mutex_);
  if (timer.state_ == SimpleTimer::kShutDown) return false;
  if (timer.state_ == SimpleTimer::kArmed) UnlinkLocked(timer);
  timer.due_ = due;
  if (!started_) {
    started_ = true;
    thread_ = os::StartThread("SimpleTimer", [this] { ThreadLoop(); });
  }
  timer.state_ = SimpleTimer::kArmed;
  bool wake = false;
  if (armed_.empty()) {
    timer.position_ = armed_.insert(armed_.end(), &timer);
    wake = true;
  } else if (due >= armed_.back()->due_) {
    timer.position_ = armed_.insert(armed_.end(), &timer);
  } else {
    const auto later = std::find_if(armed_.begin(), armed_.end(), [due](const SimpleTimer* t) { return t->due_ > due; });
    wake = later == armed_.begin();
    timer.position_ = armed_.insert(later, &timer);
  }
  if (wake) wake_.notify_all();
  return true;
}

bool SimpleTimerService::Stop(SimpleTimer& timer) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timer.state_ != SimpleTimer::kArmed) return false;
  UnlinkLocked(timer);
  timer.state_ = SimpleTimer::kIdle;
  LeaveInstalledClockLocked(lock);
  return true;
}

void SimpleTimerService::StopAndWait(SimpleTimer& timer) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!timer.running_.load()) {
        if (timer.state_ == SimpleTimer::kArmed) UnlinkLocked(timer);
        timer.state_ = SimpleTimer::kShutDown;
        LeaveInstalledClockLocked(lock);
        return;
      }
    }
    SleepMs(1);
  }
}

void SimpleTimerService::UnlinkLocked(SimpleTimer& timer) { armed_.erase(timer.position_); }

void SimpleTimerService::LeaveInstalledClockLocked(std::unique_lock<std::mutex>& lock) {
  if (!armed_.empty() || !in_installed_wait_) return;
  wake_.notify_all();
  left_wait_.wait(lock, [this] { return !in_installed_wait_; });
}

void SimpleTimerService::ThreadLoop() {
  std::vector<SimpleTimer*> batch;
  batch.reserve(10);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    foundation::Clock* clock = &g_real_clock;
    uint64_t now = 0;
    uint64_t wait_ms = kMaxWaitMs;
    if (!armed_.empty()) {
      if (foundation::Clock* installed = foundation::InstalledClock()) clock = installed;
      now = clock->PerfCounter();
      const int64_t due = armed_.front()->due_;
      // Due now counts as due: waiting the minimum first would make it late for nothing.
      if (due <= static_cast<int64_t>(now)) {
        wait_ms = 0;
      } else {
        wait_ms = PerfTicksToMilliseconds(static_cast<uint64_t>(due) - now);
        wait_ms = std::clamp<uint64_t>(wait_ms, kMinWaitMs, kMaxWaitMs);
      }
    } else {
      now = clock->PerfCounter();
    }
    if (wait_ms != 0) {
      // One wait step: it ends at the deadline or at the first wake-up.
      in_installed_wait_ = clock != &g_real_clock;
      clock->WaitStep(lock, wake_, now + MillisecondsToPerfTicks(wait_ms));
      if (in_installed_wait_) {
        in_installed_wait_ = false;
        left_wait_.notify_all();
      }
    }
    if (stop_) break;
    if (armed_.empty()) continue;

    const int64_t due_by = static_cast<int64_t>(foundation::CurrentClock().PerfCounter());
    while (!armed_.empty() && armed_.front()->due_ <= due_by) {
      SimpleTimer* timer = armed_.front();
      armed_.pop_front();
      timer->running_.store(true);
      timer->state_ = SimpleTimer::kIdle;
      batch.push_back(timer);
    }
    if (batch.empty()) continue;
    lock.unlock();
    for (SimpleTimer* timer : batch) {
      Fire(timer, &SimpleTimer::OnTimer);
      timer->running_.store(false);
    }
    batch.clear();
    lock.lock();
  }
}

}  // namespace cmn
