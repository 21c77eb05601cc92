/*
 * Builds the text of a log line: an optional prefix of time and thread id, then the message and a
 * line break. The wide and byte forms share the same templates, so their prefixes have the same
 * layout. Queued lines take time and thread id from their entry and write the id in lower case;
 * direct lines get both from the caller and use upper case. The only state kept between calls is a
 * per-thread cache of the last converted second, so no function here needs a lock of its own.
 */
#include "foundation/debug_log/log_line_format.h"

#include <algorithm>

#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "foundation/time/unpacked_value.h"

namespace {

// The local calendar fields of the last second asked for on this thread: log lines come in
// bursts within one second, and the local-time conversion takes a process-wide lock.
bool LocalTimeOf(int64_t ticks, UnpackedValue& out) noexcept {
  struct Cache {
    int64_t seconds = 0;
    UnpackedValue value;
  };
  // One cache per thread needs no synchronisation. Its initial second 0 can't pass for a filled
  // entry, because seconds of 0 and below return before the comparison.
  thread_local Cache cache;
  const int64_t seconds = ticks / foundation::kWallTicksPerSecond;
  if (seconds <= 0) return false;  // no time, or one that has no local calendar form here
  if (cache.seconds != seconds) {
    cache.value.SetFromWallTime(seconds * foundation::kWallTicksPerSecond, true);
    cache.seconds = seconds;
  }
  out = cache.value;
  // The cached value covers a whole second, so the milliseconds are worked out anew on each call:
  // 12,345,678,901 ticks are second 1234 and millisecond 1,234,567, which leaves 567.
  out.milliseconds =
      static_cast<uint16_t>(ticks / foundation::kWallTicksPerMillisecond - seconds * 1000);
  return true;
}

size_t WriteLocalTime(wchar_t* out, int64_t ticks, wchar_t dateSeparator = L'/', wchar_t join = L' ',
                      wchar_t timeSeparator = L':') noexcept {
  UnpackedValue value;
  if (!LocalTimeOf(ticks, value)) return 0;
  // The conversion gets a local buffer with one character to spare, and only the characters before
  // the returned end are copied, so the caller's buffer needs no more than kLogTimeTextLength.
  wchar_t text[kLogTimeTextLength + 1];
  const size_t length = static_cast<size_t>(value.WriteDateTime(text, dateSeparator, timeSeparator, join) - text);
  std::copy(text, text + length, out);
  return length;
}

size_t WriteLocalTime(char* out, int64_t ticks) noexcept {
  UnpackedValue value;
  if (!LocalTimeOf(ticks, value)) return 0;
  char text[kLogTimeTextLength + 1];
  const size_t length = static_cast<size_t>(value.WriteDateTimeA(text, '/', ':', ' ') - text);
  std::copy(text, text + length, out);
  return length;
}

template <typename Char>
Char* PutSeparator(Char* p) noexcept {
  *p++ = ' ';
  *p++ = '@';
  *p++ = ' ';
  return p;
}

template <typename Char>
Char* PutHex32(Char* p, uint32_t value, bool upperCase) noexcept {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  // Goes from the top four bits down and keeps leading zeros, so the width is fixed at eight
  // digits: 0x1A2B becomes 00001a2b.
  for (int shift = 28; shift >= 0; shift -= 4) *p++ = static_cast<Char>(digits[(value >> shift) & 0xF]);
  return p;
}

// Does no bounds check and adds no terminator: out must have room for kLogPrefixMaxLength
// characters, and the caller must use the returned length. A time without a local form still gets
// its separator, so such a line begins with " @ ".
template <typename Char>
size_t WritePrefix(Char* out, int64_t ticks, uint32_t threadId, bool timeLogging, bool threadIdLogging,
                   bool upperCase) noexcept {
  Char* p = out;
  if (timeLogging) {
    p += WriteLocalTime(p, ticks);
    p = PutSeparator(p);
  }
  if (threadIdLogging) {
    p = PutHex32(p, threadId, upperCase);
    p = PutSeparator(p);
  }
  return static_cast<size_t>(p - out);
}

std::wstring BuildLine(std::wstring_view text, int64_t ticks, uint32_t threadId, bool timeLogging,
                       bool threadIdLogging, bool upperCase) {
  wchar_t prefix[kLogPrefixMaxLength];
  const size_t prefixLength = WritePrefix(prefix, ticks, threadId, timeLogging, threadIdLogging, upperCase);
  std::wstring line;
  // The 2 is for the line break; with the full length reserved, the appends below don't
  // reallocate.
  line.reserve(prefixLength + text.size() + 2);
  line.append(prefix, prefixLength);
  line.append(text);
  line.append(L"\r\n");
  return line;
}

}  // namespace

size_t WriteLogLocalTime(wchar_t* out, int64_t ticks) noexcept { return WriteLocalTime(out, ticks); }

size_t WriteLogLocalTimeA(char* out, int64_t ticks) noexcept { return WriteLocalTime(out, ticks); }

size_t WriteLogLocalTimeWith(wchar_t* out, int64_t ticks, wchar_t dateSeparator, wchar_t join,
                             wchar_t timeSeparator) noexcept {
  return WriteLocalTime(out, ticks, dateSeparator, join, timeSeparator);
}

std::wstring FormatQueuedLine(const LogEntry& entry, bool timeLogging, bool threadIdLogging) {
  return BuildLine(entry.text, entry.time, entry.thread_id, timeLogging, threadIdLogging, false);
}

void FormatQueuedLine(std::wstring& line, const QueuedEntry& entry, bool timeLogging, bool threadIdLogging) {
  wchar_t prefix[kLogPrefixMaxLength];
  const size_t prefixLength = WritePrefix(prefix, entry.time, entry.thread_id, timeLogging, threadIdLogging, false);
  line.assign(prefix, prefixLength);
  if (entry.ascii.empty()) {
    line.append(entry.text);
  } else {
    // Widens byte by byte, which is right for ASCII only; text beyond it has to come in
    // entry.text.
    line.append(entry.ascii.begin(), entry.ascii.end());
  }
  line.append(L"\r\n");
}

void AppendQueuedLineUtf8(std::string& out, const QueuedEntry& entry, bool timeLogging, bool threadIdLogging) {
  // Remembers where this line begins, so that a failed conversion can take off the prefix already
  // appended and leave the earlier lines in out untouched.
  const size_t start = out.size();
  char prefix[kLogPrefixMaxLength];
  out.append(prefix, WritePrefix(prefix, entry.time, entry.thread_id, timeLogging, threadIdLogging, false));
  if (!entry.ascii.empty()) {
    out.append(entry.ascii);  // ASCII is its own UTF-8
  } else if (!AppendWideAsUtf8(out, entry.text)) {
    out.resize(start);
    return;
  }
  out.append("\r\n", 2);
}

std::wstring FormatDirectLine(std::wstring_view text, int64_t nowTicks, uint32_t threadId, bool timeLogging,
                              bool threadIdLogging) {
  return BuildLine(text, nowTicks, threadId, timeLogging, threadIdLogging, true);
}

size_t FormatDirectPrefixA(char* prefix, int64_t nowTicks, uint32_t threadId, bool timeLogging,
                           bool threadIdLogging) noexcept {
  return WritePrefix(prefix, nowTicks, threadId, timeLogging, threadIdLogging, true);
}
