/*
 * Decides from the time of the last delivery whether a stream is alive. Deliveries store the time
 * and move the state to OK; checks compare it with the clock and move the state to error. Both go
 * through one method, where the atomic exchange lets a single caller log and announce the change.
 */
#include "rtpgraph/receive/rtp_stream_state.h"

#include <cstddef>
#include <string_view>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/time/perf_counter.h"

namespace Network {

namespace {

// The log stream whose explicit "off" silences the stream state lines.
constexpr const wchar_t* kStreamLogId = L"RtpStreams";
constexpr int kLogStreamOff = 1;
constexpr int kStateLogLevel = 2;
constexpr size_t kStateLineBytes = 512;

}  // namespace

// Whether the log stream is off is settled once here; a later change of its state is not noticed.
RtpStreamState::RtpStreamState(std::wstring name)
    : _name(std::move(name)),
      _log(GetEnvironmentDebugLog()),
      _logOn(_log == nullptr || _log->GetLogStreamState(kStreamLogId) != kLogStreamOff) {}

void RtpStreamState::Start(std::wstring streamText) {
  {
    std::lock_guard lock(_mutex);
    _streamText = std::move(streamText);
  }
  _state.store(kUndecided);
  _lastDelivery.store(GetPerfCounter());
  // The counter's frequency is its ticks per second, so taken as a number of ticks it is one
  // second.
  _timeout.store(GetPerfFrequency());
}

void RtpStreamState::OnDelivered() {
  _lastDelivery.store(GetPerfCounter());
  // The plain load spares the exchange for packets that arrive while the stream is already OK.
  if (_state.load() != kOk) Set(kOk);
}

void RtpStreamState::Check() {
  if (GetPerfCounter() >= _lastDelivery.load() + _timeout.load() && _state.load() != kError) Set(kError);
}

void RtpStreamState::SetHandler(Handler handler) {
  std::lock_guard lock(_mutex);
  _handler = std::move(handler);
}

void RtpStreamState::Set(State state) {
  if (_state.exchange(state) == state) return;
  Handler handler;
  {
    std::lock_guard lock(_mutex);
    if (_logOn && LogTakes(_log, kStateLogLevel)) {
      // In fixed storage: the change is seen on the receiving socket loop.
      char buffer[kStateLineBytes];
      FixedText line(buffer, sizeof buffer);
      line.Append(std::wstring_view(_name));
      line.Append(state == kOk ? ": RTP STREAM OK (" : ": RTP STREAM ERROR (");
      line.Append(std::wstring_view(_streamText));
      line.Append(")");
      _log->Write(line.View(), kStateLogLevel);
    }
    // Copied under the lock and called after its release, so a handler may call SetHandler without
    // a deadlock.
    handler = _handler;
  }
  if (handler) handler(state == kOk ? RtpStretchReceiverEvent::StreamOk : RtpStretchReceiverEvent::StreamError);
}

}  // namespace Network
