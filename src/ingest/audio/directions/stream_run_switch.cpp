/*
 * Logs changes of the running state with lines built once in the constructor, so Set composes no
 * text per buffer.
 */
#include "ingest/audio/directions/stream_run_switch.h"

#include "foundation/debug_log/debug_log_interface.h"

namespace Media {

StreamRunSwitch::StreamRunSwitch(std::shared_ptr<IDebugLog> log, std::wstring_view direction)
    : _log(std::move(log)) {
  const std::wstring prefix = L"RtpAudioClient " + std::wstring(direction) + L" Stream ";
  _runLine = prefix + L"RUN";
  _stopLine = prefix + L"STOP";
}

void StreamRunSwitch::Set(bool running) {
  // The switch is set first, so the state is tracked without a log too.
  if (!_switch.Set(running) || !_log) return;
  _log->Write(std::wstring_view(running ? _runLine : _stopLine), 2);
}

}  // namespace Media
