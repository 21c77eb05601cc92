#pragma once
// The text of one log line: the queued form (time of the call, lower-case thread id) and the
// direct form (time of writing, upper-case thread id) used by the crash path, headers and
// footers. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/debug_log/log_entry_queue.h"

// "YYYY/MM/DD HH:MM:SS.mmm": the length of the time prefix without its " @ ".
inline constexpr size_t kLogTimeTextLength = 23;
// Longest prefix: time, " @ ", eight hex digits, " @ ".
inline constexpr size_t kLogPrefixMaxLength = kLogTimeTextLength + 3 + 8 + 3;

// Writes the local time of the instant (100 ns ticks since 1970 UTC) as "YYYY/MM/DD HH:MM:SS.mmm"
// into out (room for kLogTimeTextLength characters); returns the characters written, 0 when the
// instant has no local time.
size_t WriteLogLocalTime(wchar_t* out, int64_t ticks) noexcept;
size_t WriteLogLocalTimeA(char* out, int64_t ticks) noexcept;
// The same with other separators: the date parts, the join between date and time, the time
// parts ("YYYY-MM-DD HH_MM_SS.mmm" for segment file names).
size_t WriteLogLocalTimeWith(wchar_t* out, int64_t ticks, wchar_t dateSeparator, wchar_t join,
                             wchar_t timeSeparator) noexcept;

// The queued line: "<time> @ <tid lower-case> @ <text>\r\n", each prefix only when switched on.
std::wstring FormatQueuedLine(const LogEntry& entry, bool timeLogging, bool threadIdLogging);
// The same line into `line`, whose storage is reused.
void FormatQueuedLine(std::wstring& line, const QueuedEntry& entry, bool timeLogging, bool threadIdLogging);
// The same line appended in UTF-8, the bytes WideToUtf8 gives for it: nothing when the text holds
// a unit above U+10FFFF.
void AppendQueuedLineUtf8(std::string& out, const QueuedEntry& entry, bool timeLogging, bool threadIdLogging);

// The direct line in wide characters (header and footer lines): upper-case thread id.
std::wstring FormatDirectLine(std::wstring_view text, int64_t nowTicks, uint32_t threadId,
                              bool timeLogging, bool threadIdLogging);

// The direct line in bytes for the crash path: writes the prefixes into prefix (room for
// kLogPrefixMaxLength bytes) and returns their length; the caller writes prefix, text, "\r\n".
size_t FormatDirectPrefixA(char* prefix, int64_t nowTicks, uint32_t threadId, bool timeLogging,
                           bool threadIdLogging) noexcept;
