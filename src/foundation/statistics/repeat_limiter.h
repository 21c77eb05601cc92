#pragma once
// Limits a log line that a peer can cause once per packet or datagram (an unreadable datagram, a
// refused push, a failed send) to about one a second, counting the occurrences left out between,
// so that a flood spends neither the process's line budget nor the log's retention. The line that
// is let through is kept (in fixed storage), and when a burst ends with occurrences left out, the
// process's repeat reporter (repeat_reporter.h) writes the kept line again with their count about
// an interval after it: every count is said, even when no further line comes.
// Any thread may call Admit, Write and Keep. Admit, Keep and the fixed-storage Write neither lock
// nor allocate (beyond what the log itself does for a line), so audio and socket threads can ask
// freely. Making and destroying a limiter takes the reporter's lock (and the first one made starts
// the reporter's thread), which is why limiters are made at set-up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/time/clock.h"

class FixedText;
class IDebugLog;

class RepeatLimiter {
 public:
  // The level that writes a line whatever the log's threshold (IDebugLog::WriteAlways).
  static constexpr int kAlwaysLevel = -1;
  // The most bytes (UTF-8) of a line that are kept for the count's line; the rest is cut.
  static constexpr size_t kKeptTextBytes = 512;

  // `note`, when given, is a static text written after every line of this limiter, before the
  // count (a line that stands for more than one peer says so with it).
  explicit RepeatLimiter(uint64_t interval_ticks = foundation::kTicksPerSecond, const char* note = nullptr);
  ~RepeatLimiter();
  RepeatLimiter(const RepeatLimiter&) = delete;
  RepeatLimiter& operator=(const RepeatLimiter&) = delete;

  // True when this occurrence is to be logged: the first one, and the first one at least an
  // interval after the last line (this limiter's or the reporter's). `left_out` then holds how
  // many were not logged since that line (0 otherwise). A false answer counts the occurrence as
  // left out.
  bool Admit(uint64_t& left_out) noexcept;

  // After an Admit that returned true, on the same thread: writes `line`, the note and the
  // left-out suffix to `log` at `level` (kAlwaysLevel: whatever the threshold), and keeps the
  // line with its level and log, so that the reporter says the count of those left out after it.
  // The fixed-storage form appends to `line` itself and allocates nothing of its own.
  void Write(const std::shared_ptr<IDebugLog>& log, int level, FixedText& line, uint64_t left_out);
  void Write(const std::shared_ptr<IDebugLog>& log, int level, std::wstring_view text, uint64_t left_out);
  // After an Admit that returned true whose occurrence is told elsewhere (an error handed to an
  // owner, who logs it): keeps `text` so that the count of those left out after it goes to `log`.
  void Keep(const std::shared_ptr<IDebugLog>& log, int level, std::wstring_view text) noexcept;

  // Occurrences admitted or left out since construction.
  uint64_t Total() const noexcept { return total_.load(std::memory_order_relaxed); }

 private:
  friend class RepeatReporter;

  // The reporter's side (repeat_reporter.cpp), under its lock.
  enum class Due { None, Later, Taken };
  // One line owed by a limiter: the kept text and where it goes.
  struct OwedLine {
    std::shared_ptr<IDebugLog> log;
    int level = 0;
    std::string text;  // UTF-8: the kept line and the note
    uint64_t left_out = 0;
  };
  // `now`: the clock's counter + 1 (as Admit stamps), or 0 until a limiter needs it and reads it.
  // Taken: the kept line's interval has passed with occurrences left out after it, and `owed`
  // holds the line that says them (the interval starts again now). Later: such a count waits for
  // its interval. None: nothing to say.
  Due TakeDueCount(uint64_t& now, OwedLine& owed);
  // Links of the reporter's list; touched only under its lock.
  RepeatLimiter* prev_ = nullptr;
  RepeatLimiter* next_ = nullptr;

  // Keeps the UTF-8 text (and the note) for the line just admitted, unless another thread holds
  // the kept line (then this line is not kept: its count goes with the next one).
  void KeepUtf8(const std::shared_ptr<IDebugLog>& log, int level, std::string_view text) noexcept;

  const uint64_t interval_;
  const char* const note_;
  std::atomic<uint64_t> last_logged_{0};  // perf-counter ticks + 1 of the last line; 0: none yet
  std::atomic<uint64_t> left_out_{0};
  std::atomic<uint64_t> total_{0};
  // The kept line, guarded by a lock that is only ever tried: a writer that finds it taken does
  // not keep its line, the reporter that finds it taken looks again on its next round.
  std::atomic<bool> kept_busy_{false};
  uint64_t kept_at_ = 0;  // the last_logged_ stamp of the line kept; 0: none
  int kept_level_ = 0;
  std::weak_ptr<IDebugLog> kept_log_;
  const IDebugLog* kept_log_raw_ = nullptr;  // which log kept_log_ names, to skip reassigning it
  size_t kept_size_ = 0;
  char kept_text_[kKeptTextBytes];
};

// What an admitted line carries after its own text: " (N more left out)" when occurrences were
// left out since the last line, nothing otherwise. One form for every limited line, so that a
// reader finds them all by it.
std::wstring LeftOutSuffix(uint64_t left_out);
// The same suffix appended to a line built in fixed storage, for the threads that must not
// allocate (audio and socket threads).
void AppendLeftOutSuffix(FixedText& line, uint64_t left_out) noexcept;
