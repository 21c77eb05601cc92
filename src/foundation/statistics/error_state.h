#pragma once
// Throttles the logging of a failure that repeats: the first failure is logged with an
// "Ok->Error" line, later ones at most once per calendar minute ("Error->Error"), and the first
// success after them with "Error->OK". A failure that comes and goes with every packet (a peer
// refusing every other datagram) would log two lines a packet: a failure that starts within
// about a second of the last one logged is left out with its recovery, and the next start line
// says how many were left out. A start left out still shows at the next minute's repeat line
// (and its recovery then too). Any thread may call it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/errors/err_info.h"
#include "foundation/statistics/minute_period.h"
#include "foundation/statistics/repeat_limiter.h"

class ErrorState {
 public:
  explicit ErrorState(std::wstring info);
  virtual ~ErrorState() = default;
  ErrorState(const ErrorState&) = delete;
  ErrorState& operator=(const ErrorState&) = delete;

  // Records the outcome. An error gets the state line appended, or is marked handled when this
  // minute has already been reported or its start is left out; a success after logged errors
  // logs the "Error->OK" line. Returns `info` itself, which the caller returns or drops as usual.
  ErrInfo& SetState(ErrInfo& info);
  // Records a failure that may come with every packet (a send to an unreachable address), making
  // its error only when the state reports it: then `info` becomes a new error that
  // `describe(info)` fills, with the state line appended; otherwise `info` becomes the handled
  // constant `counted` (the failure's reason, made once) and nothing is allocated. Returns `info`.
  template <typename Describe>
  ErrInfo& SetError(ErrInfo& info, const ErrData& counted, Describe&& describe) {
    std::wstring line;
    if (!CountError(line)) return info.SetConstant(counted).MarkHandled();
    info = ErrInfo(info.GetMethod(), info.GetFile(), info.GetLine());
    describe(info);
    return info.AddText(line);
  }
  // Replaces the name that the state's lines carry; the count stays.
  void SetInfo(std::wstring info);
  // True while no failure has been recorded since the last success.
  bool IsOk() const { return error_count_.load() == 0; }
  uint32_t GetErrorCount() const { return error_count_.load(); }

 private:
  // Counts a failure; true, with the state line, when it is to be reported.
  bool CountError(std::wstring& line);

  std::wstring info_;  // under mutex_
  std::atomic<uint32_t> error_count_{0};
  MinutePeriod limiter_{1};
  RepeatLimiter starts_;         // the "Ok->Error" lines
  bool failure_logged_ = false;  // under mutex_: a line of the current failure was logged
  std::mutex mutex_;
};
