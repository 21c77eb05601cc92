/*
 * Collects durations in raw ticks, as gaps between marks or as steps with a given start and end,
 * and turns them into named snapshots. Scaling to the wanted unit happens only in the snapshot, so
 * the collected ticks keep full precision. A mark of 0 means "none". Snapshots are copies taken
 * under the mutex and are printed or logged after it is released, so slow output does not hold up
 * marking.
 */
#include "foundation/statistics/interval_statistic.h"

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/debug_log/log_line_format.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"

void IntervalStatisticSnapshot::Print(FixedText& out) const {
  if (!name) return;
  out.Append(std::wstring_view(*name));
  out.Append(": steps=");
  out.AppendSigned(steps);
  if (steps == 0) return;
  out.Append(" max=");
  out.AppendSigned(max);
  if (time_of_max != 0) {
    // "YYYY/MM/DD HH:MM:SS.mmm" of the log's lines, whose local time is cached for the second:
    // the time part without the milliseconds.
    char stamp[kLogTimeTextLength];
    if (WriteLogLocalTimeA(stamp, time_of_max) == kLogTimeTextLength) {
      out.Append(" at ");
      // The date and the space after it take 11 characters, and the next 8 are HH:MM:SS.
      out.Append(std::string_view(stamp + 11, 8));
    }
  }
  out.Append(" avg=");
  out.AppendSigned(avg);
  out.Append(" min=");
  out.AppendSigned(min);
  out.Append(" ratio=");
  out.AppendFixed(ratio, 6);
}

namespace {
// Room for a report line of the longest statistic names in use.
constexpr size_t kSnapshotTextSize = 512;
}  // namespace

std::wstring IntervalStatisticSnapshot::ToString() const {
  char buffer[kSnapshotTextSize];
  FixedText text(buffer, sizeof buffer);
  Print(text);
  return Utf8ToWide(text.View());
}

std::wostream& IntervalStatisticSnapshot::Print(std::wostream& out) const { return out << ToString(); }

// Formats into a buffer on the stack and hands the log narrow text, without the widening that
// ToString does.
void IntervalStatisticSnapshot::Log() const {
  const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  if (!log) return;
  char buffer[kSnapshotTextSize];
  FixedText text(buffer, sizeof buffer);
  Print(text);
  log->WriteAlways(text.View());
}

std::wostream& operator<<(std::wostream& out, const IntervalStatisticSnapshot& snapshot) {
  return snapshot.Print(out);
}

IntervalStatistic::IntervalStatistic(std::wstring name)
    : name_(std::make_shared<const std::wstring>(std::move(name))) {}

void IntervalStatistic::Setup(int32_t unit, double factor) {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
  // Setup also forgets the last mark, which Reset keeps: after Reset alone, an interval already
  // running is still counted when its Mark comes.
  last_mark_ = 0;
  unit_ = unit;
  factor_ = factor;
}

void IntervalStatistic::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
}

void IntervalStatistic::ResetLocked() {
  range_ = {};
  range_.time_of_max = GetWallTime100ns();
  first_mark_ = 0;
  last_end_ = 0;
}

// Starts an interval without counting the time since the previous one, so pauses between Mark and
// the next Begin stay out of the steps.
void IntervalStatistic::Begin(int64_t ticks) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_mark_ = ticks;
  if (first_mark_ == 0) first_mark_ = ticks;
}

void IntervalStatistic::Mark(int64_t ticks) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (last_mark_ != 0) {
    range_.Add(ticks - last_mark_);
    // After a reset the span must start where the running interval did: with marks at 250, a
    // reset, then 400, the step is 150 and the span also starts at 250.
    if (first_mark_ == 0) first_mark_ = last_mark_;
  } else if (first_mark_ == 0) {
    first_mark_ = ticks;
  }
  last_mark_ = ticks;
  last_end_ = ticks;
}

void IntervalStatistic::AddStep(int64_t start, int64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_mark_ = start;
  if (first_mark_ == 0) first_mark_ = start;
  // Without a start there is no duration to add; the end then only serves as the mark for what
  // follows.
  if (start != 0) {
    range_.Add(end - start);
  } else if (first_mark_ == 0) {
    first_mark_ = end;
  }
  last_mark_ = end;
  last_end_ = end;
}

IntervalStatisticSnapshot IntervalStatistic::SnapshotLocked() const {
  IntervalStatisticSnapshot snapshot;
  snapshot.name = name_;
  // An empty statistic yields just its name, which Print shows as steps=0.
  if (range_.count == 0) return snapshot;
  snapshot.steps = static_cast<int32_t>(range_.count);
  snapshot.min = range_.min;
  snapshot.max = range_.max;
  snapshot.sum = range_.sum;
  snapshot.time_of_max = range_.time_of_max;
  snapshot.avg = range_.Average();
  // The span includes the pauses between steps: steps from 100 to 130 and from 200 to 250 have a
  // sum of 80 and a span of 150.
  snapshot.span = last_end_ - first_mark_;
  // Taken from unscaled ticks, and left out of the scaling below.
  snapshot.ratio = range_.Ratio(snapshot.span);
  int64_t* const scaled[] = {&snapshot.max, &snapshot.min, &snapshot.avg, &snapshot.sum, &snapshot.span};
  if (factor_ != 1.0) {
    // The factor comes before the unit, and both cut off fractions: 2500 ticks with factor 0.5 and
    // unit 100 become 1250, then 12.
    for (int64_t* value : scaled) *value = static_cast<int64_t>(static_cast<double>(*value) * factor_);
  }
  if (unit_ > 1) {
    for (int64_t* value : scaled) *value /= unit_;
  }
  return snapshot;
}

IntervalStatisticSnapshot IntervalStatistic::TakeSnapshot(bool reset) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copy and reset share one lock, so an interval lands in either this snapshot or the next.
  IntervalStatisticSnapshot snapshot = SnapshotLocked();
  if (reset) ResetLocked();
  return snapshot;
}

std::wostream& IntervalStatistic::PrintAndReset(std::wostream& out) { return TakeSnapshot(true).Print(out); }

void IntervalStatistic::LogAndReset() { TakeSnapshot(true).Log(); }
