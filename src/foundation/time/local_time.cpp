/*
 * Splits a tick count into local calendar fields and a rest below one second, and later prints
 * them to a wide stream. Both makers go through one helper, which leaves the format null when
 * there is no time to show or the conversion fails; the writer takes a null format as nothing to
 * print. The format is kept as a pointer, so its string must outlive the text.
 */
#include "foundation/time/local_time.h"

#include <iomanip>

#include "foundation/time/clock.h"

namespace {

LocalTimeText MakeText(int64_t ticks_100ns, const wchar_t* format, bool with_milliseconds) {
  LocalTimeText text;
  // Whole seconds rounded down, so that an instant before 1970 still has its milliseconds in
  // 0..999 within its own second.
  int64_t seconds = ticks_100ns / foundation::kWallTicksPerSecond;
  int64_t rest = ticks_100ns % foundation::kWallTicksPerSecond;
  // Division truncates toward zero: -1 tick gives 0 and -1, corrected here to second -1 with 999
  // ms.
  if (rest < 0) {
    --seconds;
    rest += foundation::kWallTicksPerSecond;
  }
  if (seconds == 0) return text;  // no time: nothing is written
  const time_t t = static_cast<time_t>(seconds);
  if (localtime_r(&t, &text.tm) == nullptr) return text;
  text.format = format;
  if (with_milliseconds) {
    text.milliseconds = static_cast<int>(rest / 10'000);
  }
  return text;
}

}  // namespace

LocalTimeText TicksToLocalTm(int64_t ticks_100ns, const wchar_t* format) {
  return MakeText(ticks_100ns, format, false);
}

LocalTimeText TicksToLocalTmMs(int64_t ticks_100ns, const wchar_t* format) {
  return MakeText(ticks_100ns, format, true);
}

std::wostream& WriteTmWithMilliseconds(const LocalTimeText& text, std::wostream& out) {
  if (text.format == nullptr) return out;
  out << std::put_time(&text.tm, text.format);
  if (text.milliseconds) out << L'.' << std::setw(3) << std::setfill(L'0') << *text.milliseconds;
  return out;
}
