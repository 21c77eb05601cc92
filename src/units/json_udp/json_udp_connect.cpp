/*
 * Carries messages between the callers, the socket manager and the worker through bounded queues.
 * Send and SendAnswer fill two separate queues of outgoing messages; the one being transmitted
 * sits in _inFlight until OnPeerAck clears it and, when the whole message is through, queues it
 * for the receiver's OnAck. OnMessage acknowledges, filters and reassembles what arrives and
 * queues whole messages for delivery. Each of these wakes the worker through _wake. Init comes
 * before Start, and both stop a running connection first.
 */
#include "units/json_udp/json_udp_connect.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "links/json_msg/common_msgs.h"

namespace Network {
namespace {

// Raises `counter` to `value` when that is larger.
void RaiseTo(std::atomic<uint32_t>& counter, uint32_t value) {
  // A failed exchange reloads `current`, so the loop ends as soon as another thread has stored a
  // value at least as large.
  uint32_t current = counter.load();
  while (value > current && !counter.compare_exchange_weak(current, value)) {
  }
}

// A 3000-byte message sent in parts has count 3000 and no bytes left: true. One with 200 bytes
// still attached, or with count 0, is a whole message: false.
bool IsLeaderInFlight(const JsonMsg& queued) {
  // Send empties a leader's attachment and keeps its full count.
  return queued.GetAttachmentCount() != 0 && queued.GetAttachment().empty();
}

}  // namespace

std::shared_ptr<JsonUdpConnect> JsonUdpConnect::Create(const ComponentInfo& component, INetManager& loop) {
  return std::make_shared<JsonUdpConnect>(component, loop);
}

// The stop flag begins as true, as no worker runs yet; Start replaces it.
JsonUdpConnect::JsonUdpConnect(const ComponentInfo& component, INetManager& loop)
    : _manager(JsonUdpManager::Create(component, loop)), _stop(std::make_shared<std::atomic<bool>>(true)) {}

JsonUdpConnect::~JsonUdpConnect() {
  _manager->Stop();
  StopWorker();
}

ErrInfo JsonUdpConnect::Init(const JsonUdpManagerParams&) {
  return ERR_INFO("Network::IJsonUdpConnect::Init").SetText(L"Method not available");
}

// Stops first because the worker reads _params without a lock. The manager gets a copy of the base
// parameters with this object as receiver, while _params keeps the caller's receiver for the
// worker's callbacks.
ErrInfo JsonUdpConnect::Init(const JsonUdpConnectParams& params) {
  if (_started.load()) Stop();
  _params = params;
  JsonUdpManagerParams inner = params;
  inner.Receiver = this;
  // A connection to one unit hears only that unit's address; the unit may answer from any port.
  inner.OnlyFromDefaultHost = true;
  return _manager->Init(inner);
}

ErrInfo JsonUdpConnect::Start() {
  if (_started.load()) Stop();
  for (std::atomic<uint32_t>* counter :
       {&_counters.Acknowledged, &_counters.Received, &_counters.Resent, &_counters.Duplicates,
        &_counters.UnexpectedAcks, &_counters.LongestAckMs, &_counters.PingsSent, &_counters.PingsReceived,
        &_counters.PingsAcknowledged, &_counters.QueueOverflows, &_counters.AnswersDropped,
        &_counters.LongestSendQueue}) {
    counter->store(0);
  }
  ErrInfo started = _manager->Start();
  if (!started.IsOk()) {
    // _started is still false here, so this stops only the manager; there is no worker to end.
    Stop();
    return started;
  }
  // A new flag for each worker: one that was detached from its own callback still holds the old
  // flag, which stays true, so a restart cannot revive it.
  _stop = std::make_shared<std::atomic<bool>>(false);
  _worker = os::StartThread("JsonUdpConnect", [this, stop = _stop] { WorkerLoop(stop); });
  _started.store(true);
  return started;
}

void JsonUdpConnect::Stop() {
  _manager->Stop();
  StopWorker();
}

void JsonUdpConnect::StopWorker() {
  // The exchange lets one caller through; a repeated Stop, or the destructor after a Stop, finds
  // false and returns.
  if (!_started.exchange(false)) return;
  // Set before the wake, so that the woken worker finds it.
  _stop->store(true);
  _wake.Set();
  if (std::this_thread::get_id() == _worker.get_id()) {
    // Called from a callback of the worker itself: it ends once the callback returns.
    _worker.detach();
  } else if (_worker.joinable()) {
    _worker.join();
  }
}

ErrInfo JsonUdpConnect::SetDefaultSendAddr(const SockAddr& address) {
  _params.DefaultSendAddr = address;
  ErrInfo result = _manager->SetDefaultSendAddr(address);
  // The ping deadline depends on it.
  _wake.Set();
  return result;
}

// Goes around the queue and _inFlight: nothing is resent, and a peer's "ack" for such a message
// counts under UnexpectedAcks.
ErrInfo JsonUdpConnect::SendDirect(const JsonMsgPtr& message, const SockAddr& destination) {
  return _manager->SendDirect(message, destination);
}

ErrInfo JsonUdpConnect::Send(const JsonMsgPtr& message, const SockAddr& destination) {
  ErrInfo result = ERR_INFO("Network::JsonUdpConnect::Send");
  std::vector<uint8_t>& attachment = message->GetAttachment();
  const size_t length = attachment.size();
  message->SetAttachmentCount(length);
  // At least 1, as the number of parts is found by dividing by it.
  const size_t partSize = std::max<uint32_t>(_params.PartSize, 1);
  bool queued = false;
  if (length <= partSize) {
    queued = _sendQueue.PushBackBounded({message, message, destination}, kMaxQueued);
  } else {
    // The leader announces the whole length and carries none of it; the parts follow it in the
    // queue with nothing between them.
    const size_t parts = (length + partSize - 1) / partSize;
    std::vector<OutgoingMsg> elements;
    elements.reserve(parts + 1);
    elements.push_back({message, message, destination});
    for (size_t i = 0; i < parts; ++i) {
      auto part = std::make_shared<JsonMsgAtt>();
      part->LeaderId = message->GetMsgId();
      part->SegCount = static_cast<uint32_t>(parts);
      part->SegNumber = static_cast<uint32_t>(i);
      const size_t begin = i * partSize;
      const size_t end = std::min(length, begin + partSize);
      part->SetAttachment(std::vector<uint8_t>(attachment.begin() + static_cast<ptrdiff_t>(begin),
                                               attachment.begin() + static_cast<ptrdiff_t>(end)));
      elements.push_back({message, std::move(part), destination});
    }
    // Queued in one call, so that another thread's Send cannot put a message between the parts.
    queued = _sendQueue.PushBackRangeBounded(elements.data(), elements.size(), kMaxQueued);
    if (queued) std::vector<uint8_t>().swap(attachment);
  }
  if (!queued) {
    ++_counters.QueueOverflows;
    return result.SetText(L"Send queue full");
  }
  NoteSendQueueLength();
  _wake.Set();
  return result;
}

ErrInfo JsonUdpConnect::SendAnswer(const JsonMsgPtr& message, const SockAddr& destination) {
  ErrInfo result = ERR_INFO("Network::JsonUdpConnect::SendAnswer");
  const size_t length = message->GetAttachment().size();
  // Answers are not split into parts, so a longer one is refused.
  if (length > _params.PartSize) return result.SetText(L"Answer longer than one datagram");
  message->SetAttachmentCount(length);
  OutgoingMsg answer{message, message, destination, true};
  // Declared outside the lock, so a displaced answer is released after the mutex; it stays empty
  // when nothing was displaced.
  OutgoingMsg dropped;
  {
    std::lock_guard<std::mutex> lock(_answersMutex);
    const auto sameType = std::find_if(_answers.begin(), _answers.end(), [&message](const OutgoingMsg& waiting) {
      return waiting.Message->GetType() == message->GetType();
    });
    if (sameType != _answers.end()) {
      // Keeps its turn with the newer content.
      dropped = std::exchange(*sameType, std::move(answer));
    } else {
      // With 16 types waiting, an answer of a 17th pushes out the oldest.
      if (_answers.size() >= kMaxAnswers) {
        dropped = std::move(_answers.front());
        _answers.pop_front();
      }
      _answers.push_back(std::move(answer));
    }
  }
  if (dropped.Message != nullptr) ++_counters.AnswersDropped;
  NoteSendQueueLength();
  _wake.Set();
  return result;
}

void JsonUdpConnect::NoteSendQueueLength() {
  size_t answers = 0;
  {
    std::lock_guard<std::mutex> lock(_answersMutex);
    answers = _answers.size();
  }
  RaiseTo(_counters.LongestSendQueue,
          static_cast<uint32_t>(std::min<size_t>(_sendQueue.Size() + answers, UINT32_MAX)));
}

// Reads the counters one by one without a common lock, so values taken while the connection runs
// may stem from slightly different moments.
JsonUdpConnectStats JsonUdpConnect::GetStatistics() const {
  JsonUdpConnectStats stats;
  stats.Acknowledged = _counters.Acknowledged.load();
  stats.Received = _counters.Received.load();
  stats.Resent = _counters.Resent.load();
  stats.Duplicates = _counters.Duplicates.load();
  stats.DuplicatesAgain = _counters.Duplicates.load();
  stats.UnexpectedAcks = _counters.UnexpectedAcks.load();
  stats.LongestAckMs = _counters.LongestAckMs.load();
  stats.PingsSent = _counters.PingsSent.load();
  stats.PingsReceived = _counters.PingsReceived.load();
  stats.PingsAcknowledged = _counters.PingsAcknowledged.load();
  stats.QueueOverflows = _counters.QueueOverflows.load();
  const JsonUdpManagerCounters manager = _manager->GetCounters();
  stats.ForeignSenders = manager.ForeignSenders;
  stats.DroppedReceives = manager.DroppedReceives;
  stats.BadMessages = manager.BadMessages;
  stats.FailedSends = manager.FailedSends;
  stats.AnswersDropped = _counters.AnswersDropped.load();
  stats.LongestSendQueue = _counters.LongestSendQueue.load();
  return stats;
}

void JsonUdpConnect::OnAck(IJsonUdpManager*, const JsonMsgPtr&) {
  // The manager's completion of one datagram; the peer's "ack" is what counts here.
}

void JsonUdpConnect::OnMessage(IJsonUdpManager*, const JsonMsgPtr& message, const SockAddr& from) {
  // Any arrival counts as activity, acks and repeats included.
  _lastActivity.store(GetPerfCounter());
  if (dynamic_cast<const JsonMsgAck*>(message.get()) != nullptr) {
    OnPeerAck(*message);
  } else {
    // Sent before the duplicate check: a repeat may mean that the earlier "ack" was lost, and
    // without a new one the peer would go on resending.
    ErrInfo acked = _manager->SendDirect(std::make_shared<JsonMsgAck>(message->GetMsgId()), from);
    if (!acked.IsOk()) ReportError(std::move(acked));
    // Compares with the last message only. The sender is part of the test because several units
    // answering a broadcast may use the same id.
    if (_lastSet && _lastId == message->GetMsgId() && _lastFrom == from) {
      ++_counters.Duplicates;
    } else {
      _lastSet = true;
      _lastId = message->GetMsgId();
      _lastFrom = from;
      JsonUdpReassembly::Complete complete = _reassembly.Take(message, from);
      // Counts each part of a split message, while `complete` stays empty until reassembly yields
      // a whole one.
      ++_counters.Received;
      if (dynamic_cast<const JsonMsgPing*>(message.get()) != nullptr) ++_counters.PingsReceived;
      if (complete.message != nullptr &&
          !_receivedQueue.PushBackBounded({std::move(complete.message), complete.from}, kMaxQueued)) {
        ++_counters.QueueOverflows;
      }
    }
  }
  _wake.Set();
}

void JsonUdpConnect::OnPeerAck(const JsonMsg& ack) {
  std::lock_guard<std::mutex> lock(_inFlightMutex);
  // The id is that of the datagram sent, so a leader and each of its parts need their own "ack".
  if (!_inFlight.Active || ack.GetAckMsgId() != _inFlight.Msg.Transmit->GetMsgId()) {
    ++_counters.UnexpectedAcks;
    return;
  }
  const JsonMsgPtr& queued = _inFlight.Msg.Message;
  const JsonMsg* transmit = _inFlight.Msg.Transmit.get();
  bool done = false;
  // OnAck is due once per message. A message sent whole is done with its "ack", a leader is not,
  // and of 3 parts only SegNumber 2 completes it (2 + 1 == 3).
  if (transmit == queued.get()) {
    done = !IsLeaderInFlight(*queued);
  } else {
    const auto* part = static_cast<const JsonMsgAtt*>(transmit);
    done = part->SegNumber + 1 == part->SegCount;
  }
  if (done && !_ackedQueue.PushBackBounded(queued, kMaxQueued)) ++_counters.QueueOverflows;
  if (dynamic_cast<const JsonMsgPing*>(queued.get()) != nullptr) ++_counters.PingsAcknowledged;
  // Measured from the last transmission, so earlier tries of a resent message do not count.
  const uint64_t elapsed = GetPerfCounter() - _inFlight.SentAt;
  RaiseTo(_counters.LongestAckMs, static_cast<uint32_t>(
                                      std::min<uint64_t>(elapsed / foundation::kTicksPerMillisecond, UINT32_MAX)));
  ++_counters.Acknowledged;
  // Comes last because `queued` and `transmit` refer to what this clears; it frees the link for
  // the next message.
  _inFlight = InFlight{};
}

void JsonUdpConnect::OnError(IJsonUdpManager*, ErrInfo error) { ReportError(std::move(error)); }

void JsonUdpConnect::ReportError(ErrInfo error) {
  // Without a receiver the error is dropped unhandled, which writes it to the debug log.
  if (_params.Receiver != nullptr) _params.Receiver->OnError(this, std::move(error));
}

}  // namespace Network
