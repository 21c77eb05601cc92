#pragma once
// Whether a receiver's stream is alive: OK while packets keep leaving its reorder queue, in
// error once a read or check finds the last one a second or more in the past. Each change is
// logged once ("RTP STREAM OK (...)" / "RTP STREAM ERROR (...)", unless the log stream
// "RtpStreams" is off) and handed to the owner's handler. Deliveries come from the receiving
// thread, checks from the playback thread; state and last delivery are atomic and the swap makes
// each change announced once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "rtpgraph/receive/rtp_stretch_receiver_event.h"

class IDebugLog;

namespace Network {

class RtpStreamState {
 public:
  enum State : int32_t { kUndecided = 0, kError = 1, kOk = 2 };
  using Handler = std::function<void(RtpStretchReceiverEvent)>;

  // `name` begins the log lines.
  explicit RtpStreamState(std::wstring name);

  // Undecided, last delivery now, time-out one second; `streamText` describes the stream in the
  // log lines.
  void Start(std::wstring streamText);
  // A packet left the queue: OK.
  void OnDelivered();
  // In error when the last delivery is a time-out old.
  void Check();
  bool IsOk() const noexcept { return _state.load() == kOk; }
  State Get() const noexcept { return static_cast<State>(_state.load()); }
  // Replaces the handler (null clears it); a call in progress on another thread may finish.
  void SetHandler(Handler handler);

 private:
  void Set(State state);

  const std::wstring _name;
  const std::shared_ptr<IDebugLog> _log;
  const bool _logOn;
  std::atomic<int32_t> _state{kUndecided};
  std::atomic<uint64_t> _lastDelivery{0};
  std::atomic<uint64_t> _timeout{0};
  std::mutex _mutex;  // the handler and the stream text
  Handler _handler;
  std::wstring _streamText;
};

}  // namespace Network
