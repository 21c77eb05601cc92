#include "foundation/statistics/repeat_reporter.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/statistics/repeat_limiter.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"

RepeatReporter& RepeatReporter::Instance() {
  // Made by the first limiter's construction, so it outlives every limiter of static duration.
  static RepeatReporter reporter;
  return reporter;
}

RepeatReporter::~RepeatReporter() { Stop(); }

void RepeatReporter::Stop() noexcept {
  {
    // No thread starts after this.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  counts_noted_.fetch_add(1);
  counts_noted_.notify_all();
  if (!thread_.joinable()) return;
  // A child process forked from this one has no such thread to wait for.
  if (::getpid() == started_in_) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void RepeatReporter::Register(RepeatLimiter& limiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  limiter.prev_ = nullptr;
  limiter.next_ = first_;
  if (first_ != nullptr) first_->prev_ = &limiter;
  first_ = &limiter;
}

void RepeatReporter::Unregister(RepeatLimiter& limiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (limiter.prev_ != nullptr) {
    limiter.prev_->next_ = limiter.next_;
  } else {
    first_ = limiter.next_;
  }
  if (limiter.next_ != nullptr) limiter.next_->prev_ = limiter.prev_;
  limiter.prev_ = limiter.next_ = nullptr;
}

void RepeatReporter::NoteCount() noexcept {
  counts_noted_.fetch_add(1);
  counts_noted_.notify_one();
}

void RepeatReporter::EnsureStarted() noexcept {
  if (started_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_.load(std::memory_order_relaxed) || stopping_.load()) return;
  try {
    thread_ = os::StartThread("RepeatReporter", [this] { Run(); });
    started_in_ = ::getpid();
    started_.store(true, std::memory_order_release);
    // The thread writes to logs that the program's statics hold: it ends before they go, as the
    // first thing at exit after whatever was set up before it started.
    std::atexit([] { Instance().Stop(); });
  } catch (const std::exception&) {
    // Refused: the counts wait in their limiters, and a later kept line tries again.
  }
}

bool RepeatReporter::ReportDue() { return Round(0); }

bool RepeatReporter::Round(uint64_t now) {
  std::lock_guard<std::mutex> round(round_mutex_);
  bool waiting = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The clock in force is read only while a registered limiter holds a count to say: a test's
    // manual clock outlives the limiters of the test, so it is not read after it has gone.
    RepeatLimiter::OwedLine owed;
    for (RepeatLimiter* limiter = first_; limiter != nullptr; limiter = limiter->next_) {
      switch (limiter->TakeDueCount(now, owed)) {
        case RepeatLimiter::Due::Taken:
          owed_.push_back(std::move(owed));
          owed = {};
          break;
        case RepeatLimiter::Due::Later:
          waiting = true;
          break;
        case RepeatLimiter::Due::None:
          break;
      }
    }
  }
  // Outside the list's lock: a log's sniffer may destroy a limiter.
  for (RepeatLimiter::OwedLine& line : owed_) {
    char suffix[48];
    FixedText count(suffix, sizeof suffix);
    AppendLeftOutSuffix(count, line.left_out);
    line.text.append(count.View());
    if (line.level == RepeatLimiter::kAlwaysLevel) {
      line.log->WriteAlways(std::string_view(line.text));
    } else {
      line.log->Write(std::string_view(line.text), line.level);
    }
  }
  owed_.clear();
  return waiting;
}

void RepeatReporter::Run() {
  while (!stopping_.load()) {
    const uint32_t noted = counts_noted_.load();
    // Under a test's manual clock only the test's own ReportDue says counts, at the moments the
    // test chooses; the thread looks again once the real clock is back.
    const bool waiting = foundation::InstalledClock() != nullptr ||
                         Round(foundation::RealClock::ReadPerfCounter() + 1);
    if (waiting) {
      // Real time, not the clock in force: a test's manual clock may go while this waits.
      std::unique_lock<std::mutex> lock(wait_mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(kRoundMs), [this] { return stop_; });
    } else {
      // Nothing to say until a limiter notes a count (or the process ends).
      counts_noted_.wait(noted);
    }
  }
}
