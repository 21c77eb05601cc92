#pragma once
// How long one direction's device callbacks work and how long the device waits between them:
// "STATISTICS: RtpAudioClient: <direction> DO" and "... WAIT", in microseconds, written together
// to the debug log (whatever its level) by the first callback of each new minute. Touched only by
// that direction's device thread; the figures run on across stops of the device.

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/statistics/interval_statistic.h"
#include "foundation/statistics/minute_period.h"

class IDebugLog;

namespace Media {

class CallbackTiming {
 public:
  // `direction` is "Capture" or "Playback"; reports go to `log` (none without it).
  CallbackTiming(std::shared_ptr<IDebugLog> log, std::wstring_view direction);

  // At the start of a callback: counts the wait since the previous callback ended and returns
  // the start to hand to End.
  uint64_t Begin();
  // At the end of the callback: counts its work and writes the report when a minute has begun.
  void End(uint64_t start);

 private:
  std::shared_ptr<IDebugLog> _log;
  IntervalStatistic _do;
  IntervalStatistic _wait;
  MinutePeriod _period;
  uint64_t _lastEnd = 0;  // 0 until the first callback has ended
};

}  // namespace Media
