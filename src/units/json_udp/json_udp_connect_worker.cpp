// The worker thread of a JSON datagram connection: transmits the next queued message (the owner's
// before any answer to the peer), resends or gives up the one in flight, delivers acknowledgements
// and received messages, and pings a quiet link. It sleeps until the next resend or ping is due
// unless a send, an arrival or Stop wakes it.
//
// A receiver callback may stop or free the connection (see json_udp_connect.h): every callback is
// the last thing a step does, and the pass reads only its own stop token after one.

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "links/json_msg/common_msgs.h"
#include "units/json_udp/json_udp_connect.h"

namespace Network {
namespace {

// Milliseconds as clock ticks, saturated so that a huge setting means "never".
uint64_t MsToTicks(uint64_t ms) {
  constexpr uint64_t kLimit = std::numeric_limits<uint64_t>::max() / foundation::kTicksPerMillisecond;
  return ms >= kLimit ? foundation::kNoDeadline : ms * foundation::kTicksPerMillisecond;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > foundation::kNoDeadline - a ? foundation::kNoDeadline : a + b; }

// The id whose parts go with a message given up: its leader's for a part, else its own.
uint32_t LeaderIdOf(const JsonMsg& transmit) {
  if (const auto* part = dynamic_cast<const JsonMsgAtt*>(&transmit)) return part->LeaderId;
  return transmit.GetMsgId();
}

}  // namespace

void JsonUdpConnect::WorkerLoop(const StopToken& stop) {
  _lastActivity.store(GetPerfCounter());
  // Transmissions of the message in flight by this worker.
  uint32_t tries = 0;
  while (!stop->load()) {
    _wake.WaitUntil(NextDeadline());
    if (stop->load() || !RunPass(stop, tries)) return;
  }
}

bool JsonUdpConnect::RunPass(const StopToken& stop, uint32_t& tries) {
  try {
    TransmitNext(tries);
    if (stop->load()) return false;
    CheckInFlight(tries);
    if (stop->load()) return false;
    if (JsonMsgPtr acked = _ackedQueue.TryPop()) {
      if (_params.Receiver != nullptr) _params.Receiver->OnAck(this, acked);
      if (stop->load()) return false;
      _wake.Set();
    }
    if (InternalMsg received = _receivedQueue.TryPop(); received.Message != nullptr) {
      if (_params.Receiver != nullptr) _params.Receiver->OnMessage(this, received.Message, received.From);
      if (stop->load()) return false;
      _wake.Set();
    }
    CheckPing();
  } catch (const std::exception& e) {
    if (stop->load()) return false;
    SetError(e.what());
  } catch (...) {
    if (stop->load()) return false;
    SetError("Unrecognized exception");
  }
  return !stop->load();
}

void JsonUdpConnect::TransmitNext(uint32_t& tries) {
  OutgoingMsg next;
  {
    std::lock_guard<std::mutex> lock(_inFlightMutex);
    if (_inFlight.Active) {
      // An answer to the peer yields the link to the owner's next message; the peer asks again.
      if (!_inFlight.Msg.Answer || _sendQueue.Size() == 0) return;
      _inFlight = InFlight{};
      ++_counters.AnswersDropped;
    }
    next = _sendQueue.TryPop();
    if (next.Transmit == nullptr) next = TakeAnswer();
    if (next.Transmit == nullptr) return;
    // Recorded before it goes out, so that its "ack" always finds it.
    _inFlight.Active = true;
    _inFlight.Msg = next;
    _inFlight.SentAt = GetPerfCounter();
  }
  tries = 1;
  Transmit(next);
}

OutgoingMsg JsonUdpConnect::TakeAnswer() {
  std::lock_guard<std::mutex> lock(_answersMutex);
  if (_answers.empty()) return {};
  OutgoingMsg answer = std::move(_answers.front());
  _answers.pop_front();
  return answer;
}

void JsonUdpConnect::CheckInFlight(uint32_t& tries) {
  if (_params.AckTimeoutMs <= 0) return;
  const uint64_t timeout = MsToTicks(static_cast<uint64_t>(_params.AckTimeoutMs));
  OutgoingMsg again;
  JsonMsgPtr failed;
  {
    std::lock_guard<std::mutex> lock(_inFlightMutex);
    if (!_inFlight.Active) return;
    const uint64_t now = GetPerfCounter();
    if (now - _inFlight.SentAt <= timeout) return;
    if (tries == _params.Tries) {
      failed = std::move(_inFlight.Msg.Transmit);
      _inFlight = InFlight{};
    } else {
      ++tries;
      _inFlight.SentAt = now;
      again = _inFlight.Msg;
    }
  }
  if (failed != nullptr) {
    // The parts of the message given up follow it in the queue; other messages stay.
    const uint32_t leader = LeaderIdOf(*failed);
    _sendQueue.DropFrontWhile([leader](const OutgoingMsg& queued) {
      const auto* part = dynamic_cast<const JsonMsgAtt*>(queued.Transmit.get());
      return part != nullptr && part->LeaderId == leader;
    });
    // The next message goes out on the next pass, at once.
    _wake.Set();
    throw ErrException("Protocol error. No ack received");
  }
  ++_counters.Resent;
  Transmit(again);
}

void JsonUdpConnect::Transmit(const OutgoingMsg& msg) {
  ErrInfo sent = _manager->SendDirect(msg.Transmit, msg.Destination);
  // A failed transmission stays in flight and is resent after the time-out like a lost one.
  if (!sent.IsOk()) ReportError(std::move(sent));
}

void JsonUdpConnect::CheckPing() {
  if (!_params.Ping || !_manager->GetDefaultSendAddr().IsSet()) return;
  const uint64_t now = GetPerfCounter();
  if (now - _lastActivity.load() < MsToTicks(_params.PingIntervalMs)) return;
  (void)Send(std::make_shared<JsonMsgPing>(), SockAddr());
  _lastActivity.store(now);
  ++_counters.PingsSent;
}

uint64_t JsonUdpConnect::NextDeadline() const {
  uint64_t deadline = foundation::kNoDeadline;
  if (_params.AckTimeoutMs > 0) {
    std::lock_guard<std::mutex> lock(_inFlightMutex);
    // A resend is due once more than the time-out has passed.
    if (_inFlight.Active) {
      deadline = SaturatingAdd(_inFlight.SentAt, SaturatingAdd(MsToTicks(static_cast<uint64_t>(_params.AckTimeoutMs)), 1));
    }
  }
  if (_params.Ping && _manager->GetDefaultSendAddr().IsSet()) {
    deadline = std::min(deadline, SaturatingAdd(_lastActivity.load(), MsToTicks(_params.PingIntervalMs)));
  }
  return deadline;
}

void JsonUdpConnect::SetError(const char* what) {
  ErrInfo error = ERR_INFO("Network::JsonUdpConnect::SetError");
  error.SetText(Utf8ToWide(what));
  try {
    ReportError(std::move(error));
  } catch (...) {
    // A receiver whose OnError throws loses that error; the worker goes on.
  }
}

}  // namespace Network
