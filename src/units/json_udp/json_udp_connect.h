#pragma once
// The acknowledged JSON datagram connection to a network audio unit (or, for discovery, to every
// unit that answers a broadcast); see json_udp_connect_interface.h.
//
// Threads: the owner calls Init, Start, Stop and SetDefaultSendAddr; any thread may Send. The
// socket loop's service thread reads datagrams, answers each message with "ack" at once, matches
// acks with the message in flight and reassembles split messages. The connection's worker thread
// (Start to Stop) transmits, resends, gives up, pings and calls the receiver's OnAck, OnMessage
// and OnError, so every delivery comes on it, in arrival order. The worker sleeps until the
// next resend or ping is due, or until one of the others wakes it.
//
// Every queue is bounded, so that a peer cannot grow one: its requests answered with SendAnswer
// wait apart from the owner's messages, behind them and one per type, and the owner's messages
// never wait behind such an answer.
//
// The receiver may call Stop, or let go of the last reference, from inside its callbacks on the
// worker thread: the worker is then not joined but ends after the callback, touching nothing of
// the connection again.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/threads/concurrent_queue.h"
#include "foundation/threads/wake_event.h"
#include "net/component_info.h"
#include "net/loop/net_manager_interface.h"
#include "units/json_udp/json_udp_connect_interface.h"
#include "units/json_udp/json_udp_manager.h"
#include "units/json_udp/json_udp_reassembly.h"

namespace Network {

// One element of the send queue.
struct OutgoingMsg {
  JsonMsgPtr Message;   // as given to Send; the one OnAck reports
  JsonMsgPtr Transmit;  // what goes into the datagram: the message, or one "attach" part of it
  SockAddr Destination;  // unset: the default send address
  bool Answer = false;   // an answer to the peer's request (SendAnswer)
};

// One received (whole) message waiting for the worker.
struct InternalMsg {
  JsonMsgPtr Message;
  SockAddr From;
};

class JsonUdpConnect final : public IJsonUdpConnect,
                             public IJsonUdpReceiver,
                             public std::enable_shared_from_this<JsonUdpConnect> {
 public:
  // The most messages (and parts) waiting to be sent, and the most acknowledged or received
  // messages waiting for the worker; a peer that floods beyond loses the rest.
  static constexpr size_t kMaxQueued = 1000;
  // The most answers waiting to be sent, each of another type.
  static constexpr size_t kMaxAnswers = 16;

  // A stopped connection with default parameters, its manager on `loop` (which outlives it).
  static std::shared_ptr<JsonUdpConnect> Create(const ComponentInfo& component, INetManager& loop);
  JsonUdpConnect(const ComponentInfo& component, INetManager& loop);
  ~JsonUdpConnect() override;

  // IJsonUdpManager
  ErrInfo Init(const JsonUdpManagerParams& params) override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsStarted() const override { return _started.load(); }
  ErrInfo SetDefaultSendAddr(const SockAddr& address) override;
  SockAddr GetLocalAddr() const override { return _manager->GetLocalAddr(); }
  SockAddr GetDefaultSendAddr() const override { return _manager->GetDefaultSendAddr(); }
  ErrInfo SendDirect(const JsonMsgPtr& message, const SockAddr& destination) override;

  // IJsonUdpConnect
  ErrInfo Init(const JsonUdpConnectParams& params) override;
  ErrInfo Send(const JsonMsgPtr& message, const SockAddr& destination) override;
  ErrInfo SendAnswer(const JsonMsgPtr& message, const SockAddr& destination) override;
  JsonUdpConnectStats GetStatistics() const override;

  // IJsonUdpReceiver, as the receiver of its own manager (service thread).
  void OnAck(IJsonUdpManager* source, const JsonMsgPtr& message) override;
  void OnMessage(IJsonUdpManager* source, const JsonMsgPtr& message, const SockAddr& from) override;
  void OnError(IJsonUdpManager* source, ErrInfo error) override;

 private:
  // The flag a worker ends on; each worker holds its own, so that it can read it after a
  // callback that ended the connection.
  using StopToken = std::shared_ptr<std::atomic<bool>>;

  struct InFlight {
    bool Active = false;
    OutgoingMsg Msg;
    uint64_t SentAt = 0;  // the last transmission, in ticks of the current clock
  };

  struct Counters {
    std::atomic<uint32_t> Acknowledged{0}, Received{0}, Resent{0}, Duplicates{0}, UnexpectedAcks{0},
        LongestAckMs{0}, PingsSent{0}, PingsReceived{0}, PingsAcknowledged{0}, QueueOverflows{0}, AnswersDropped{0},
        LongestSendQueue{0};
  };

  // Ends the worker: joins it, or, on the worker's own thread, lets it run out.
  void StopWorker();
  void WorkerLoop(const StopToken& stop);
  // One pass after a wait; false when the connection was stopped during a callback.
  bool RunPass(const StopToken& stop, uint32_t& tries);
  void TransmitNext(uint32_t& tries);
  // The oldest answer waiting; empty when none waits.
  OutgoingMsg TakeAnswer();
  // Raises the longest send queue to the messages waiting now.
  void NoteSendQueueLength();
  // Resends or gives up the message in flight when its time-out has passed.
  void CheckInFlight(uint32_t& tries);
  void Transmit(const OutgoingMsg& msg);
  void CheckPing();
  // When the worker has to wake on its own: the next resend or ping.
  uint64_t NextDeadline() const;
  // The receiver's OnError with the text of a failure in a worker pass.
  void SetError(const char* what);
  // The receiver's OnError, with this connection as the source.
  void ReportError(ErrInfo error);
  // An "ack" from the peer (service thread).
  void OnPeerAck(const JsonMsg& ack);

  const std::shared_ptr<JsonUdpManager> _manager;
  JsonUdpConnectParams _params;  // written by Init, which stops first

  ConcurrentQueue<OutgoingMsg> _sendQueue;
  // Answers to the peer, sent when _sendQueue is empty; at most one per type.
  std::mutex _answersMutex;
  std::deque<OutgoingMsg> _answers;
  ConcurrentQueue<InternalMsg> _receivedQueue;
  ConcurrentQueue<JsonMsgPtr> _ackedQueue;

  mutable std::mutex _inFlightMutex;
  InFlight _inFlight;

  // Service thread only: the last message passed on (duplicate filter) and reassembly.
  uint32_t _lastId = 0;
  SockAddr _lastFrom;
  bool _lastSet = false;
  JsonUdpReassembly _reassembly;

  std::atomic<uint64_t> _lastActivity{0};
  os::WakeEvent _wake;
  StopToken _stop;
  std::atomic<bool> _started{false};
  std::thread _worker;
  Counters _counters;
};

}  // namespace Network
