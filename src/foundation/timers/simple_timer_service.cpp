#include "foundation/timers/simple_timer_service.h"

#include <algorithm>

#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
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
  if (timer.state_ == SimpleTimer::kArmed) {
    UnlinkLocked(timer);
  } else if (!(timer.batched_ && std::this_thread::get_id() == thread_id_ && UnbatchLocked(timer))) {
    // Idle, shut down, or already handed to the thread by another thread's reckoning.
    return false;
  }
  timer.state_ = SimpleTimer::kIdle;
  LeaveInstalledClockLocked(lock);
  return true;
}

void SimpleTimerService::StopAndWait(SimpleTimer& timer) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Only the timer's own call is waited for; one that has not begun is simply not made.
  callback_ended_.wait(lock, [&timer] { return !timer.running_; });
  if (timer.state_ == SimpleTimer::kArmed) UnlinkLocked(timer);
  if (timer.batched_) UnbatchLocked(timer);
  timer.state_ = SimpleTimer::kShutDown;
  LeaveInstalledClockLocked(lock);
}

bool SimpleTimerService::UnbatchLocked(SimpleTimer& timer) {
  const auto found = std::find(batch_.begin(), batch_.end(), &timer);
  if (found == batch_.end()) return false;
  *found = nullptr;
  timer.batched_ = false;
  return true;
}

void SimpleTimerService::UnlinkLocked(SimpleTimer& timer) { armed_.erase(timer.position_); }

void SimpleTimerService::LeaveInstalledClockLocked(std::unique_lock<std::mutex>& lock) {
  if (!armed_.empty() || !in_installed_wait_) return;
  wake_.notify_all();
  left_wait_.wait(lock, [this] { return !in_installed_wait_; });
}

void SimpleTimerService::ThreadLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  thread_id_ = std::this_thread::get_id();
  batch_.reserve(10);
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
      timer->state_ = SimpleTimer::kIdle;
      timer->batched_ = true;
      batch_.push_back(timer);
    }
    // Each timer is marked running only around its own call, so a callback may stop or destroy
    // another timer of the batch: one that has not fired yet is then taken out of the batch.
    for (size_t i = 0; i < batch_.size(); ++i) {
      SimpleTimer* timer = batch_[i];
      if (timer == nullptr) continue;
      timer->batched_ = false;
      timer->running_ = true;
      lock.unlock();
      Fire(timer, &SimpleTimer::OnTimer);
      lock.lock();
      timer->running_ = false;
      callback_ended_.notify_all();
    }
    batch_.clear();
  }
}

}  // namespace cmn
