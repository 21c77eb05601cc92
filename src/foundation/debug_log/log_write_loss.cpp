/*
 * Sums up failed log writes in one record and words it as a single message. Add extends the
 * record, Prepend merges an older one into it, and FormatWriteLossText reads it without changing
 * it. Nothing here locks, so a record shared between threads needs the caller's protection.
 */
#include "foundation/debug_log/log_write_loss.h"

#include <cwchar>
#include <string_view>

#include "foundation/debug_log/log_line_format.h"
#include "foundation/errors/system_error.h"

void LogWriteLoss::Add(uint64_t lostLines, uint64_t lostBytes, uint32_t code, int64_t now,
                       const std::wstring& target) {
  if (lostLines == 0 && lostBytes == 0) return;
  // Only the first loss sets the start time and file; later ones keep that file even when their
  // target differs.
  if (lines == 0 && bytes == 0) {
    firstTime = now;
    file.assign(target);
  }
  lines += lostLines;
  bytes += lostBytes;
  lastTime = now;
  // A loss without a code keeps the last known one.
  if (code != 0) error = code;
}

void LogWriteLoss::Prepend(const LogWriteLoss& earlier) {
  if (earlier.Empty()) return;
  if (Empty()) {
    *this = earlier;
    return;
  }
  // The end time and error stay those of the newer record: 3 lines lost from 10:00 and 2 until
  // 10:05 become 5 from 10:00 to 10:05.
  lines += earlier.lines;
  bytes += earlier.bytes;
  firstTime = earlier.firstTime;
  file.assign(earlier.file);
}

void LogWriteLoss::Clear() noexcept {
  lines = 0;
  bytes = 0;
  firstTime = 0;
  lastTime = 0;
  error = 0;
  file.clear();
}

namespace {

void AppendTime(std::wstring& out, int64_t ticks) {
  wchar_t text[kLogTimeTextLength];
  out.append(text, WriteLogLocalTime(text, ticks));
}

void AppendNumber(std::wstring& out, uint64_t value) {
  // Room for the 20 digits of the largest 64-bit value and the terminator.
  wchar_t digits[24];
  const int length = std::swprintf(digits, sizeof digits / sizeof digits[0], L"%llu",
                                   static_cast<unsigned long long>(value));
  if (length > 0) out.append(digits, static_cast<size_t>(length));
}

}  // namespace

void FormatWriteLossText(std::wstring& out, const LogWriteLoss& loss) {
  out.assign(L"Debug log: ");
  AppendNumber(out, loss.lines);
  out.append(loss.lines == 1 ? L" line (" : L" lines (");
  AppendNumber(out, loss.bytes);
  out.append(L" bytes) could not be written to ");
  out.append(loss.file);
  out.append(L" from ");
  AppendTime(out, loss.firstTime);
  out.append(L" to ");
  AppendTime(out, loss.lastTime);
  out.append(L": ");
  const std::wstring_view message = SystemMessageText(loss.error);
  if (message.empty()) {
    out.append(L"system error ");
  } else {
    out.append(message);
    out.append(L" (");
  }
  AppendNumber(out, loss.error);
  if (!message.empty()) out.push_back(L')');
}
