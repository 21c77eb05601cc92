#pragma once
// The two-link client. Threads: set-up, clean-up and sends on the owner's thread; the 250 ms
// link check on the process timer thread (which never waits for a name lookup: the names of a
// link's next attempt are looked up on the process's lookup thread, net/name_lookup.h); connect, disconnect and message notifications on the
// socket loop's thread (a disconnect also on the timer thread after an idle cut).
//
// Locks, in this order: Setup (set-up, clean-up, the link check, binary flags), then State (the
// set-up flag and the two link records). The Queue lock (incoming queue and duplicate filter) is
// never held with another. The State lock is never held while the client calls out (into a
// connection, the engine or the owner), and no lock of the client is held while it calls the
// owner back, so the owner may call into the client and take its own locks from a callback.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/statistics/repeat_limiter.h"
#include "foundation/threads/named_mutex.h"
#include "foundation/timers/simple_timer.h"
#include "links/double_link/json_double_tcp_client_interface.h"
#include "links/double_link/received_messages.h"

class IDebugLog;

namespace Network {

class IJsonMessageFilter;
class JsonMessageXchange;
class NameLookup;
class SockAddr;

class JsonDoubleTcpClient final : public IJsonDoubleTcpClient {
 public:
  static constexpr uint64_t kAttemptWindowMs = 500;
  static constexpr uint64_t kRetryWaitMs = 2500;
  static constexpr uint32_t kTickMs = 250;

  JsonDoubleTcpClient(INetManager& loop, const JsonDoubleTcpClientParams& params);
  ~JsonDoubleTcpClient() override;
  JsonDoubleTcpClient(const JsonDoubleTcpClient&) = delete;
  JsonDoubleTcpClient& operator=(const JsonDoubleTcpClient&) = delete;

  ErrInfo SetupConnections(ErrInfo& error, const JsonDoubleLinkConfig& config) override;
  void CleanupConnections() override;
  void SetTimeouts(const JsonTcpTimeouts& timeouts) override;
  JsonTcpTimeouts GetTimeouts() override;
  void SetBinaryEnabled(bool send, bool receive) override;
  bool SendMessage(const JsonMsgPtr& message) override;
  bool SendAnswer(const std::wstring& type, const IJsonTcpConnect::AnswerMaker& make) override;
  // Received messages dropped because kMaxIncoming waited (an arrival, or a waiting one that made
  // room for a state message).
  uint64_t GetDroppedIncoming() const { return _droppedIncoming.Total(); }
  // Received requests dropped because one of their coalesced type waited.
  uint64_t GetCoalescedIncoming() const { return _coalescedIncoming.load(std::memory_order_relaxed); }
  // Received state messages that replaced a waiting one they supersede.
  uint64_t GetReplacedIncoming() const { return _replacedIncoming.load(std::memory_order_relaxed); }
  JsonMsgPtr PopIncoming() override;
  bool IsConnected(uint32_t mask) override;
  uint32_t GetLinkStates() override;

 private:
  // One link's run-time record, guarded by the State lock.
  struct Link {
    std::wstring id;  // name.link.N: also the peer id of every connection made for the link
    JsonTcpConnectPtr connection;
    uint64_t deadline = 0;  // performance counter; 0: connected
    bool connecting = false;  // the deadline ends an attempt (else a retry wait)
    // While a connect call for the link runs without the State lock: a connect reported for
    // that call's connection before the call returned it (compared by address, never used).
    bool opening = false;
    const IJsonTcpConnect* connectedEarly = nullptr;
    // The addresses of the next attempt while they are looked up (none between attempts).
    std::shared_ptr<NameLookup> server;
    std::shared_ptr<NameLookup> local;
  };

  // Starts an attempt on link k once its names are looked up (a link whose lookup runs waits for
  // the next tick); returns true when the link came up during the call. Setup lock held, State
  // lock not.
  bool ConnectLink(int k, ErrInfo& result);
  // Connects to the looked-up addresses (`local` null: any).
  ErrInfo ConLinkImpl(const Link& link, const JsonLinkConfig& settings, const SockAddr& server, const SockAddr* local,
                      JsonTcpConnectPtr& connection);
  void OnTick();
  // The link whose current connection this is (or whose connect is opening with this id).
  Link* FindLink(const IJsonTcpConnect& connection);
  void OnLinkConnected(const JsonTcpConnectPtr& connection);
  void OnLinkDisconnected(const JsonTcpConnectPtr& connection, const std::wstring* error);
  void OnLinkMessage(const JsonMsgPtr& message);
  // Both links' connections, or nulls before set-up.
  bool TakeConnections(JsonTcpConnectPtr (&connections)[2]);
  void Notify(JsonMsgChanEvent event);
  void Verbose(std::wstring text) const;

  NamedMutex _setupMutex;
  NamedMutex _queueMutex;
  NamedMutex _stateMutex;
  const std::wstring _name;
  std::shared_ptr<IDebugLog> _log;
  const std::wstring _logPrefix;
  const bool _verbose;
  JsonDoubleLinkConfig _settings;  // Setup lock
  bool _setUp = false;             // State lock
  std::shared_ptr<JsonMessageXchange> _engine;  // null when its Init failed
  Link _links[2];
  ReceivedMessages _incoming;      // Queue lock
  RepeatLimiter _droppedIncoming;  // counts every drop, admits about a line a second
  std::atomic<uint64_t> _coalescedIncoming{0};
  std::atomic<uint64_t> _replacedIncoming{0};
  const std::shared_ptr<IJsonMessageFilter> _filter;
  const JsonMsgChanCallback _callback;
  const std::shared_ptr<PacketPipeManager> _pipeManager;
  bool _sendBinary = true;     // Setup lock
  bool _receiveBinary = true;  // Setup lock
  cmn::SimpleTimerCb _tick;
};

}  // namespace Network
