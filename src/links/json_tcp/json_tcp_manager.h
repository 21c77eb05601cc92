#pragma once
// Owns the JSON control links of one owner (see json_tcp_manager_interface.h): makes outgoing
// links on a socket loop, accepts incoming ones on a listening socket, keeps every live link in
// a map by socket, and on the owner's tick cuts silent peers, posts "idle" on quiet links and
// frees closed links 10 s after their close, so that whoever still refers to one meanwhile finds
// it alive. Lock order: the links lock before a link's time-outs lock; the released-links lock
// is never held with the links lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "foundation/statistics/repeat_limiter.h"
#include "foundation/statistics/sender_repeat_limiter.h"
#include "links/json_msg/network_encoder.h"
#include "links/json_tcp/json_tcp_connect.h"
#include "links/json_tcp/json_tcp_manager_interface.h"
#include "net/component_info.h"
#include "net/loop/net_manager_interface.h"
#include "net/tcp/tcp_listen_sock_interface.h"

class IDebugLog;

namespace Network {

class JsonTcpManager final : public IJsonTcpManager,
                             public ITcpListenSockManager,
                             public std::enable_shared_from_this<JsonTcpManager> {
 public:
  // How long a closed link is kept before the tick lets go of it.
  static constexpr uint64_t kReleaseDelayMs = 10000;

  // A manager named by the component's name, making its sockets on `loop` (which outlives it);
  // `encoder` (may be null, not owned) transforms every link's traffic.
  static std::shared_ptr<JsonTcpManager> Create(const ComponentInfo& component, uint64_t userValue, INetManager& loop,
                                                INetworkEncoder* encoder);
  JsonTcpManager(const ComponentInfo& component, uint64_t userValue, INetManager& loop, INetworkEncoder* encoder);
  ~JsonTcpManager() override;

  // IJsonTcpManager
  uint64_t GetUserValue() const override { return _userValue; }
  ErrInfo Init(const JsonTcpManagerParams& params) override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsStarted() const override { return _started.load(); }
  ErrInfo CreateClientConnect(JsonTcpConnectPtr& connect, const SockAddr& local, const SockAddr& remote,
                              const std::wstring& peerId, bool secure, const std::wstring& hostName) override;
  ErrInfo StartListen(const SockAddr& local, bool secure) override;
  void StopListen() override;
  void OnTimer() override;

  // The address the listening socket is bound to; unset when not listening.
  SockAddr GetListenAddress() const;

  // ITcpListenSockManager
  std::weak_ptr<ITcpSockManager> OnAccept(ITcpListenSock* listener, std::shared_ptr<ITcpSock> socket) override;
  void OnError(ITcpListenSock* listener, ErrInfo error) override;

  // What the links read of their manager.
  const JsonTcpManagerParams& GetParams() const noexcept { return _params; }
  const std::shared_ptr<IDebugLog>& GetDebugLog() const noexcept { return _log; }
  const std::wstring& GetLogPrefix() const noexcept { return _logPrefix; }
  bool IsVerbose() const noexcept { return _verbose; }
  // Takes the link of `socket` out of the map and queues it (or an empty entry when it was not
  // there) for release; returns it. Called by a link's Close. At most kMaxReleased wait: a peer
  // that connects and leaves at a high rate makes the oldest go early.
  std::shared_ptr<JsonTcpConnect> RemoveConnect(const ITcpSock* socket);
  // The lines of what peers send that does not read, for all links of a peer host together: a
  // peer that connects anew for each bad frame gets no line of its own each time, and its count
  // is never said on a line that names another peer.
  SenderRepeatLimiter& UnreadableFramesLine() noexcept { return _unreadableFramesLine; }
  SenderRepeatLimiter& CutLinksLine() noexcept { return _cutLinksLine; }

  static constexpr size_t kMaxReleased = 1024;

 private:
  using ReleasedConnect = std::pair<uint64_t, std::shared_ptr<JsonTcpConnect>>;

  // One walk of the map: the first link to cut (null when none), the quiet links in `idle`.
  std::shared_ptr<JsonTcpConnect> FindLinksToServe(std::vector<std::shared_ptr<JsonTcpConnect>>& idle);
  void Cut(const std::shared_ptr<JsonTcpConnect>& connect);
  void ReleaseOldConnects();
  // Sends the answers that wait on each link as far as its socket has room: a peer that stopped
  // reading and reads again gets them within a tick.
  void SendWaitingAnswers();
  bool LogsAt(int level) const;

  const std::shared_ptr<IDebugLog> _log;
  const std::wstring _logPrefix;
  const bool _verbose;
  const uint64_t _userValue;
  INetManager& _loop;
  INetworkEncoder* const _encoder;
  JsonTcpManagerParams _params;  // written by Init only, before any link exists
  std::atomic<bool> _started{false};

  mutable std::mutex _listenMutex;
  std::shared_ptr<ITcpListenSock> _listener;

  NamedMutex _connectsMutex{L"JsonTcpManager::ConnectsMutex"};
  std::map<const ITcpSock*, std::shared_ptr<JsonTcpConnect>> _connects;

  NamedMutex _releasedMutex{L"JsonTcpManager::DestroyedConnectsMutex"};
  std::deque<ReleasedConnect> _released;

  SenderRepeatLimiter _unreadableFramesLine;  // per peer host
  SenderRepeatLimiter _cutLinksLine;
};

}  // namespace Network
