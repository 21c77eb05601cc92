#include "foundation/statistics/repeat_limiter.h"

#include <cstring>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/statistics/repeat_reporter.h"

namespace {

void WriteLine(IDebugLog& log, int level, std::string_view line) {
  if (level == RepeatLimiter::kAlwaysLevel) {
    log.WriteAlways(line);
  } else {
    log.Write(line, level);
  }
}

}  // namespace

RepeatLimiter::RepeatLimiter(uint64_t interval_ticks, const char* note) : interval_(interval_ticks), note_(note) {
  RepeatReporter& reporter = RepeatReporter::Instance();
  reporter.Register(*this);
  // Here, at set-up, rather than with the first kept line: that may come on an audio thread,
  // which must not start a thread.
  reporter.EnsureStarted();
}

RepeatLimiter::~RepeatLimiter() { RepeatReporter::Instance().Unregister(*this); }

bool RepeatLimiter::Admit(uint64_t& left_out) noexcept {
  left_out = 0;
  total_.fetch_add(1, std::memory_order_relaxed);
  // Stored one above the counter, so that a clock reading 0 still counts as a line logged.
  const uint64_t now = foundation::CurrentClock().PerfCounter() + 1;
  uint64_t last = last_logged_.load(std::memory_order_relaxed);
  // Only one thread wins a given interval: the one whose exchange moves the stamp (the reporter
  // wins it the same way when it says a count).
  while (last == 0 || now - last >= interval_) {
    if (last_logged_.compare_exchange_weak(last, now, std::memory_order_relaxed)) {
      left_out = left_out_.exchange(0, std::memory_order_relaxed);
      return true;
    }
  }
  // The first one left out after a line: the reporter is to say the count if no line comes.
  if (left_out_.fetch_add(1, std::memory_order_relaxed) == 0) RepeatReporter::Instance().NoteCount();
  return false;
}

void RepeatLimiter::Write(const std::shared_ptr<IDebugLog>& log, int level, FixedText& line, uint64_t left_out) {
  if (!log) return;
  KeepUtf8(log, level, line.View());
  if (note_ != nullptr) line.Append(std::string_view(note_));
  AppendLeftOutSuffix(line, left_out);
  WriteLine(*log, level, line.View());
}

void RepeatLimiter::Write(const std::shared_ptr<IDebugLog>& log, int level, std::wstring_view text,
                          uint64_t left_out) {
  if (!log) return;
  Keep(log, level, text);
  std::wstring line(text);
  if (note_ != nullptr) line.append(note_, note_ + std::strlen(note_));
  line += LeftOutSuffix(left_out);
  if (level == kAlwaysLevel) {
    log->WriteAlways(std::move(line));
  } else {
    log->Write(std::move(line), level);
  }
}

void RepeatLimiter::Keep(const std::shared_ptr<IDebugLog>& log, int level, std::wstring_view text) noexcept {
  char buffer[kKeptTextBytes];
  FixedText utf8(buffer, sizeof buffer);
  utf8.Append(text);
  KeepUtf8(log, level, utf8.View());
}

void RepeatLimiter::KeepUtf8(const std::shared_ptr<IDebugLog>& log, int level, std::string_view text) noexcept {
  if (!log || kept_busy_.exchange(true, std::memory_order_acquire)) return;
  kept_at_ = last_logged_.load(std::memory_order_relaxed);
  kept_level_ = level;
  // Assigned only when the log changes: a weak reference let go may free its record.
  if (kept_log_raw_ != log.get() || kept_log_.expired()) {
    kept_log_ = log;
    kept_log_raw_ = log.get();
  }
  FixedText kept(kept_text_, sizeof kept_text_);
  kept.Append(text);
  if (note_ != nullptr) kept.Append(std::string_view(note_));
  kept_size_ = kept.Size();
  kept_busy_.store(false, std::memory_order_release);
  // Occurrences left out since the Admit, before the line was kept, noted no count to say.
  if (left_out_.load(std::memory_order_relaxed) != 0) RepeatReporter::Instance().NoteCount();
}

RepeatLimiter::Due RepeatLimiter::TakeDueCount(uint64_t& now, OwedLine& owed) {
  if (left_out_.load(std::memory_order_relaxed) == 0) return Due::None;
  // A writer keeping its line now: its count is looked at again on the next round.
  if (kept_busy_.exchange(true, std::memory_order_acquire)) return Due::Later;
  Due due = Due::None;
  uint64_t last = last_logged_.load(std::memory_order_relaxed);
  // Only the count after the kept line is said with it: a line not kept (its level filtered it,
  // or another thread held the kept line) leaves its count to the next one.
  if (kept_at_ != 0 && kept_at_ == last && kept_log_.expired()) {
    // The log is gone, and with it the place to say the count: dropped, and the interval is left
    // as it was, so that the next line to a live log is not held back by a line never written.
    left_out_.store(0, std::memory_order_relaxed);
    kept_at_ = 0;
  } else if (kept_at_ != 0 && kept_at_ == last) {
    if (now == 0) now = foundation::CurrentClock().PerfCounter() + 1;
    if (now - last < interval_) {
      due = Due::Later;
    } else if (!last_logged_.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
      due = Due::Later;  // a line was just admitted: it carries the count
    } else {
      owed.left_out = left_out_.exchange(0, std::memory_order_relaxed);
      owed.log = kept_log_.lock();
      owed.level = kept_level_;
      owed.text.assign(kept_text_, kept_size_);
      // The kept line stands for this interval too: a burst that goes on is said again.
      kept_at_ = now;
      if (owed.log && owed.left_out != 0) due = Due::Taken;
    }
  }
  kept_busy_.store(false, std::memory_order_release);
  return due;
}

std::wstring LeftOutSuffix(uint64_t left_out) {
  char buffer[48];
  FixedText suffix(buffer, sizeof buffer);
  AppendLeftOutSuffix(suffix, left_out);
  return std::wstring(suffix.View().begin(), suffix.View().end());
}

void AppendLeftOutSuffix(FixedText& line, uint64_t left_out) noexcept {
  if (left_out == 0) return;
  line.Append(" (");
  line.AppendDecimal(left_out);
  line.Append(" more left out)");
}
