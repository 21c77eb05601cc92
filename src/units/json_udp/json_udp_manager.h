#pragma once
// The JSON datagram endpoint on one UDP socket of a socket service loop. Received datagrams are
// read into messages by the parameters' factory on the loop's service thread and handed to the
// receiver there; sends run on the caller's thread. One lock guards the socket reference and the
// default send address, which the owner may replace while sends run; sends happen outside it.
//
// A peer can cause a log line once per datagram (its datagram is unreadable or comes from a host
// not heard, or a send to it fails): each such line is let through about once a second per host
// with the count of that host's left out, and the error handed on is marked handled, so that a
// flood spends neither the process's line budget nor the receiver's. A datagram too long for the
// socket is the socket's to drop, count and log.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/statistics/sender_repeat_limiter.h"
#include "net/component_info.h"
#include "net/loop/net_manager_interface.h"
#include "net/udp/udp_sock_interface.h"
#include "units/json_udp/json_udp_manager_interface.h"

class IDebugLog;

namespace Network {

// What a manager dropped or could not send since its Start.
struct JsonUdpManagerCounters {
  uint32_t ForeignSenders = 0;  // datagrams from another host than the default send address's
  uint32_t BadMessages = 0;     // datagrams that are no message
  uint32_t FailedSends = 0;     // sends the socket refused
  // Datagrams the socket dropped because their receive failed (longer than MaxDatagramSize, or a
  // peer's error report): counted and limited in its log by the socket itself.
  uint64_t DroppedReceives = 0;
};

class JsonUdpManager final : public IJsonUdpManager,
                             public IUdpReceiver,
                             public std::enable_shared_from_this<JsonUdpManager> {
 public:
  // The name in log lines when the component has none.
  static constexpr const wchar_t* kDefaultName = L"JsonUdpManager";

  // A stopped manager named after the component, whose socket will belong to `loop` (which
  // outlives it).
  static std::shared_ptr<JsonUdpManager> Create(const ComponentInfo& component, INetManager& loop);
  JsonUdpManager(const ComponentInfo& component, INetManager& loop);
  ~JsonUdpManager() override;

  // IJsonUdpManager
  ErrInfo Init(const JsonUdpManagerParams& params) override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsStarted() const override;
  ErrInfo SetDefaultSendAddr(const SockAddr& address) override;
  SockAddr GetLocalAddr() const override;
  SockAddr GetDefaultSendAddr() const override;
  ErrInfo SendDirect(const JsonMsgPtr& message, const SockAddr& destination) override;

  // IUdpReceiver, on the loop's service thread.
  void OnDatagramReceived(IUdpSock* source, PacketPtr packet, const SockAddr& sender) override;
  void OnError(IUdpSock* source, ErrInfo error) override;

  const std::wstring& GetName() const noexcept { return _name; }
  JsonUdpManagerCounters GetCounters() const;

 private:
  // Writes a level-4 MSG line for a message sent ("->") or received ("<-").
  void LogMessage(const wchar_t* direction, const SockAddr& peer, const JsonMsg& message) const;
  // Writes `text` when the limiter of `peer`'s host lets it through, with the count of those left
  // out since its last line; a count is said only on a line that names the host it counts.
  template <class MakeText>
  void LogRepeating(SenderRepeatLimiter& lines, const SockAddr& peer, MakeText makeText);
  bool IsHeard(const SockAddr& sender) const;

  const std::wstring _name;
  INetManager& _loop;
  const std::shared_ptr<IDebugLog> _log;
  // Written by Init only, which stops first: the service thread reads it while a socket is open.
  JsonUdpManagerParams _params;

  mutable std::mutex _mutex;
  std::shared_ptr<IUdpSock> _socket;  // held from a successful Start to Stop
  SockAddr _defaultSendAddr;

  std::atomic<uint32_t> _foreignSenders{0}, _badMessages{0}, _failedSends{0};
  // What the socket of the last Start had dropped when Stop closed it (under the lock).
  uint64_t _droppedReceivesAtStop = 0;
  SenderRepeatLimiter _foreignSenderLines, _badMessageLines, _failedSendLines;
};

}  // namespace Network
