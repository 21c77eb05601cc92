#pragma once
// Whether one direction of the RTP audio client is moving audio: set on by its device thread at
// each buffer that reaches the RTP stream, off by the brain thread once the device has stopped.
// Each change writes one line at level 2 ("RtpAudioClient Capture Stream RUN" / "... STOP");
// asking again for the current state writes nothing.

#include <memory>
#include <string>
#include <string_view>

#include "foundation/workers/delayed_switch.h"

class IDebugLog;

namespace Media {

class StreamRunSwitch {
 public:
  // `direction` is "Capture" or "Playback"; lines go to `log` (none without it).
  StreamRunSwitch(std::shared_ptr<IDebugLog> log, std::wstring_view direction);

  void Set(bool running);
  bool IsRunning() const { return _switch.Get(); }

 private:
  std::shared_ptr<IDebugLog> _log;
  std::wstring _runLine;
  std::wstring _stopLine;
  DelayedSwitch _switch{false};  // no delay: switches at once
};

}  // namespace Media
