// Local-time texts of wall-clock instants, as the debug log ("%Y/%m/%d %H:%M:%S" with
// milliseconds) and the statistics lines (" at %T") print them.
#pragma once

#include <ctime>
#include <cstdint>
#include <optional>
#include <ostream>

// A broken-down local time ready to be written: the calendar fields, the put-time format (not
// owned; null writes nothing) and the optional milliseconds 0..999.
struct LocalTimeText {
  std::tm tm{};
  const wchar_t* format = nullptr;
  std::optional<int> milliseconds;
};

// The local time of an instant (100-ns ticks since 1970 UTC) with the given format. An instant
// within the first second after 1970 (and 0, "no time") gives a text that writes nothing.
LocalTimeText TicksToLocalTm(int64_t ticks_100ns, const wchar_t* format);
// The same, with the milliseconds within the second.
LocalTimeText TicksToLocalTmMs(int64_t ticks_100ns, const wchar_t* format);

// Writes the time with std::put_time and its format, then "." and three digits of milliseconds
// when present (the stream's fill stays '0' afterwards). Returns the stream.
std::wostream& WriteTmWithMilliseconds(const LocalTimeText& text, std::wostream& out);
