#include "foundation/statistics/error_state.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"

ErrorState::ErrorState(std::wstring info) : info_(std::move(info)) {}

void ErrorState::SetInfo(std::wstring info) {
  std::lock_guard<std::mutex> lock(mutex_);
  info_ = std::move(info);
}

ErrInfo& ErrorState::SetState(ErrInfo& info) {
  if (info.IsOk()) {
    if (error_count_.load() == 0) return info;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t count = error_count_.load();
    if (count != 0) {
      // A failure whose lines were all left out ends without one either.
      if (failure_logged_) {
        // Left unhandled on purpose: its destructor writes the line.
        ErrInfo change = ERR_INFO("ErrorState::SetState");
        change.SetText(FormatWString(L"ErrState: Error->OK, Info='%ls', ErrCount = %u", info_.c_str(), count));
      }
      error_count_.store(0);
    }
    return info;
  }

  std::wstring line;
  if (CountError(line)) {
    info.AddText(line);
  } else {
    info.MarkHandled();
  }
  return info;
}

bool ErrorState::CountError(std::wstring& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t previous = error_count_.fetch_add(1);
  const uint32_t count = previous + 1;
  if (previous == 0) {
    limiter_.StoreCurrent();
    uint64_t leftOut = 0;
    failure_logged_ = starts_.Admit(leftOut);
    if (!failure_logged_) return false;
    line = FormatWString(L"ErrState: Ok->Error, Info='%ls', ErrCount = %u", info_.c_str(), count);
    // The caller's error carries the line; the starts left out after it are counted in the log.
    starts_.Keep(GetEnvironmentDebugLog(), 0, line);
    line += LeftOutSuffix(leftOut);
    return true;
  }
  if (!limiter_.IsNewPeriod()) return false;
  line = FormatWString(L"ErrState: Error->Error, Info='%ls', ErrCount = %u", info_.c_str(), count);
  failure_logged_ = true;
  return true;
}
