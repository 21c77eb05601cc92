/*
 * Keeps live links in a map keyed by raw socket pointer, where both outgoing and accepted links
 * are entered before the receiver can hear of them. Closing a link leads back to RemoveConnect,
 * which moves it from the map to a time-stamped queue that the tick empties later. Because that
 * path takes the links lock, code that closes links, posts on them or calls the receiver first
 * copies or moves the pointers out under the lock and then works without it. The listening socket
 * has its own lock and is handled the same way.
 */
#include "links/json_tcp/json_tcp_manager.h"

#include <utility>
#include <vector>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/perf_counter.h"
#include "links/json_msg/common_msgs.h"

namespace Network {
namespace {

constexpr const wchar_t* kLogStream = L"JsonTcpManager";
// The sizes every link's socket is opened with.
constexpr uint32_t kSendChunk = 8192;
constexpr uint32_t kRecvSize = 8192;
constexpr uint32_t kLoadWeight = 1000;

bool IsVerboseLog(const std::shared_ptr<IDebugLog>& log) { return log && log->IsLogEnabled(kLogStream); }

TcpSockParams LinkSockParams(const SockAddr& local, const SockAddr& remote, bool secure) {
  TcpSockParams params;
  params.LocalAddr = local;
  params.RemoteAddr = remote;
  params.SendChunk = kSendChunk;
  params.RecvSize = kRecvSize;
  params.LoadWeight = kLoadWeight;
  params.AcceptTls = secure;
  return params;
}

}  // namespace

std::shared_ptr<JsonTcpManager> JsonTcpManager::Create(const ComponentInfo& component, uint64_t userValue,
                                                       INetManager& loop, INetworkEncoder* encoder) {
  return std::make_shared<JsonTcpManager>(component, userValue, loop, encoder);
}

JsonTcpManager::JsonTcpManager(const ComponentInfo& component, uint64_t userValue, INetManager& loop,
                               INetworkEncoder* encoder)
    : _log(GetEnvironmentDebugLog()),
      _logPrefix(L"JsonTcpManager: " + component.Name + L": "),
      _verbose(IsVerboseLog(_log)),
      _userValue(userValue),
      _loop(loop),
      _encoder(encoder) {}

// The links were given only a weak pointer to the manager, and it has already expired when this
// runs.
JsonTcpManager::~JsonTcpManager() { Stop(); }

// The stream's state was read once at construction, so enabling it later does not make this
// manager log.
bool JsonTcpManager::LogsAt(int level) const { return _verbose && LogTakes(_log, level); }

ErrInfo JsonTcpManager::Init(const JsonTcpManagerParams& params) {
  _params = params;
  const uint64_t receive = _params.ReceiveTimeoutMs;
  uint64_t& send = _params.SendTimeoutMs;
  // With receive 30000 and send 20000, twice the send value reaches 40000, so send becomes 15000;
  // a send value of 10000 would stay.
  if (receive != 0 && send != 0 && 2 * send >= receive) send = receive / 2;
  return ERR_INFO("Network::JsonTcpManager::Init");
}

ErrInfo JsonTcpManager::Start() {
  _started.store(true);
  return ERR_INFO("Network::JsonTcpManager::Start");
}

void JsonTcpManager::Stop() {
  // Cleared before anything is closed, so that OnAccept turns away peers that arrive while the
  // links are being ended.
  _started.store(false);
  StopListen();
  std::map<const ITcpSock*, std::shared_ptr<JsonTcpConnect>> connects;
  {
    TIMED_LOCK_GUARD_AT(guard, _connectsMutex, L"Stop", "Network::JsonTcpManager::Stop");
    // Emptying the map first lets Close run without the lock that RemoveConnect takes.
    // RemoveConnect then finds nothing and queues an empty entry, so the local map is what keeps
    // these links alive until Stop returns.
    connects.swap(_connects);
  }
  for (auto& [socket, connect] : connects) connect->Close();
}

ErrInfo JsonTcpManager::CreateClientConnect(JsonTcpConnectPtr& connect, const SockAddr& local, const SockAddr& remote,
                                            const std::wstring& peerId, bool secure, const std::wstring& hostName) {
  ErrInfo result = ERR_INFO("Network::JsonTcpManager::CreateClientConnect");
  std::shared_ptr<ITcpSock> socket = secure ? _loop.CreateTcpSecureSock() : _loop.CreateTcpSock();
  if (!socket) return result.SetText(secure ? L"Can not create TCP secure socket" : L"Can not create TCP socket");

  std::shared_ptr<JsonTcpConnect> created = JsonTcpConnect::Create(weak_from_this(), socket, _encoder, true);
  created->SetRemoteAddress(remote);
  created->SetPeerId(peerId);
  TcpSockParams params = LinkSockParams(local, remote, secure);
  params.HostName = hostName;
  params.Owner = created;
  {
    TIMED_LOCK_GUARD_AT(guard, _connectsMutex, L"CreateClientConnect", "Network::JsonTcpManager::CreateClientConnect");
    // Entered before Open, so that the Close on the failure path below finds the link in the map
    // and moves it to the release queue.
    _connects[socket.get()] = created;
  }
  ErrInfo opened = socket->Open(params);
  if (!opened.IsOk()) {
    created->Close();
    return opened;
  }
  // Time spent inside Open must not count towards the time-outs.
  created->RestartClocks();
  connect = std::move(created);
  return result;
}

ErrInfo JsonTcpManager::StartListen(const SockAddr& local, bool secure) {
  ErrInfo result = ERR_INFO("Network::JsonTcpManager::StartListen");
  // The old listener goes first, which frees its address for the new one; if opening then fails,
  // the manager is left not listening.
  StopListen();
  std::shared_ptr<ITcpListenSock> listener = _loop.CreateTcpListenSock();
  if (!listener) return result.SetText(L"Can not create listen sock");
  TcpListenSockParams params;
  params.SockParams = LinkSockParams(local, SockAddr(), secure);
  params.Owner = weak_from_this();
  ErrInfo opened = listener->Open(params);
  if (!opened.IsOk()) {
    listener->Close();
    return opened;
  }
  // Stored only once open, so GetListenAddress never reports a socket that failed to open.
  std::lock_guard<std::mutex> lock(_listenMutex);
  _listener = std::move(listener);
  return result;
}

void JsonTcpManager::StopListen() {
  std::shared_ptr<ITcpListenSock> listener;
  {
    std::lock_guard<std::mutex> lock(_listenMutex);
    // The move leaves the member empty, so a second call finds nothing to close.
    listener = std::move(_listener);
  }
  if (listener) listener->Close();
}

SockAddr JsonTcpManager::GetListenAddress() const {
  std::lock_guard<std::mutex> lock(_listenMutex);
  return _listener ? _listener->GetBoundAddress() : SockAddr();
}

std::weak_ptr<ITcpSockManager> JsonTcpManager::OnAccept(ITcpListenSock* listener, std::shared_ptr<ITcpSock> socket) {
  (void)listener;
  // An empty result means that no link was made for the socket, as happens before Start and after
  // Stop.
  if (!_started.load() || !socket) return {};
  std::shared_ptr<JsonTcpConnect> connect = JsonTcpConnect::Create(weak_from_this(), socket, _encoder, false);
  {
    TIMED_LOCK_GUARD_AT(guard, _connectsMutex, L"OnAccept", "Network::JsonTcpManager::OnAccept");
    // Must precede OnIncomingConnect: the receiver may close the link from that call, and
    // RemoveConnect has to find it here.
    _connects[socket.get()] = connect;
  }
  if (_params.Receiver != nullptr) _params.Receiver->OnIncomingConnect(connect);
  // The caller gets a weak pointer only; the map, or the release queue if the receiver has just
  // closed the link, holds the strong one.
  return connect;
}

void JsonTcpManager::OnError(ITcpListenSock* listener, ErrInfo error) {
  (void)listener;
  error.MarkHandled();
}

std::shared_ptr<JsonTcpConnect> JsonTcpManager::RemoveConnect(const ITcpSock* socket) {
  std::shared_ptr<JsonTcpConnect> removed;
  {
    TIMED_LOCK_GUARD_AT(guard, _connectsMutex, L"RemoveConnect", "Network::JsonTcpManager::RemoveConnect");
    const auto found = _connects.find(socket);
    if (found != _connects.end()) {
      removed = std::move(found->second);
      _connects.erase(found);
    }
  }
  std::shared_ptr<JsonTcpConnect> early;  // released after the lock
  TIMED_LOCK_GUARD_AT(guard, _releasedMutex, L"RemoveConnect", "Network::JsonTcpManager::RemoveConnect");
  // Dropping one entry before adding one keeps the queue at 1024 at most; empty entries count too.
  if (_released.size() >= kMaxReleased) {
    early = std::move(_released.front().second);
    _released.pop_front();
  }
  // Stamped under the lock, so the queue stays ordered by time, which ReleaseOldConnects relies on
  // when it stops at the first young entry.
  _released.emplace_back(GetPerfTimeMilliseconds(), removed);
  return removed;
}

void JsonTcpManager::ReleaseOldConnects() {
  std::vector<std::shared_ptr<JsonTcpConnect>> expired;
  const uint64_t now = GetPerfTimeMilliseconds();
  {
    TIMED_LOCK_GUARD_AT(guard, _releasedMutex, L"OnTimer", "Network::JsonTcpManager::OnTimer");
    // The comparison is strict: an entry stamped 5000 stays at 15000 and goes on the first tick
    // after that.
    while (!_released.empty() && _released.front().first + kReleaseDelayMs < now) {
      expired.push_back(std::move(_released.front().second));
      _released.pop_front();
    }
  }
  // The links are destroyed here, outside the lock.
}

std::shared_ptr<JsonTcpConnect> JsonTcpManager::FindLinksToServe(std::vector<std::shared_ptr<JsonTcpConnect>>& idle) {
  const int64_t now = static_cast<int64_t>(GetPerfCounter());
  TIMED_LOCK_GUARD_AT(guard, _connectsMutex, L"OnTimer", "Network::JsonTcpManager::OnTimer");
  for (const auto& [socket, connect] : _connects) {
    const JsonTcpTimeouts timeouts = connect->GetTimeouts();
    // A link with both time-outs off is passed over entirely, even when its socket is
    // disconnected.
    if (timeouts.ReceiveMs == 0 && timeouts.SendMs == 0) continue;
    const auto receiveTicks = static_cast<int64_t>(MillisecondsToPerfTicks(timeouts.ReceiveMs));
    const auto sendTicks = static_cast<int64_t>(MillisecondsToPerfTicks(timeouts.SendMs));
    switch (connect->GetSocketState()) {
      case TcpSockState::Connected:
        // Tested before the send clock, so a link that is overdue on both is cut and not sent
        // "idle".
        if (timeouts.ReceiveMs != 0 && connect->GetLastReceiveTime() + receiveTicks < now) return connect;
        if (timeouts.SendMs != 0 && connect->GetLastSendTime() + sendTicks < now) idle.push_back(connect);
        break;
      case TcpSockState::Disconnected:
        return connect;
      case TcpSockState::Connecting:
        // Both clocks start afresh on each tick while connecting, so a slow connect is not taken
        // for silence.
        connect->RestartClocks();
        break;
    }
  }
  return nullptr;
}

void JsonTcpManager::Cut(const std::shared_ptr<JsonTcpConnect>& connect) {
  if (LogsAt(2)) {
    const std::wstring address = connect->GetSocket() ? connect->GetRemoteAddress().ToString() : std::wstring();
    _log->Write(_logPrefix + address + L" : Disconnect peer. Peer idle timeout", 2);
  }
  // Takes the link out of the map, without which OnTimer's loop would be handed the same link
  // again. The caller must not hold the links lock.
  connect->Close();
  if (_params.Receiver != nullptr) _params.Receiver->OnDisconnected(connect);
}

void JsonTcpManager::SendWaitingAnswers() {
  std::vector<std::shared_ptr<JsonTcpConnect>> waiting;
  {
    TIMED_LOCK_GUARD_AT(guard, _connectsMutex, L"OnTimer", "Network::JsonTcpManager::OnTimer");
    for (const auto& [socket, connect] : _connects) {
      // Strong copies keep a link alive if it is closed between this walk and the sending below.
      if (connect->GetFrameCounters().WaitingAnswers != 0) waiting.push_back(connect);
    }
  }
  for (const std::shared_ptr<JsonTcpConnect>& connect : waiting) connect->SendWaitingAnswers();
}

void JsonTcpManager::OnTimer() {
  ReleaseOldConnects();
  SendWaitingAnswers();
  std::vector<std::shared_ptr<JsonTcpConnect>> idle;
  // Each cut changes the map, so the walk starts over: two silent links take three walks. The
  // quiet links gathered by an interrupted walk are dropped, or they would be listed twice.
  while (std::shared_ptr<JsonTcpConnect> cut = FindLinksToServe(idle)) {
    idle.clear();
    Cut(cut);
  }
  if (idle.empty()) return;
  const JsonMsgIdle message;
  for (const std::shared_ptr<JsonTcpConnect>& connect : idle) {
    ErrInfo posted = connect->Post(message);
    // A failed post is let go: the link stays in the map, and later ticks judge it by its clocks
    // again.
    posted.MarkHandled();
  }
}

}  // namespace Network
