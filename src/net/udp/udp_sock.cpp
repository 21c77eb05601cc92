#include "net/udp/udp_sock.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/system_error.h"
#include "foundation/text/format.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "foundation/time/wait_microseconds.h"
#include "net/loop/net_manager_impl_interface.h"
#include "net/packet_pool.h"
#include "net/sender_key.h"
#include "net/socket/fair_turns.h"
#include "platform/sockets/socket_errors.h"
#include "platform/win32_error.h"

namespace Network {
namespace {

// Free receive buffers a socket keeps: its receiver holds a few datagrams (an RTP receiver its
// reorder window) and lets them go, and reading goes on into the ones that came back.
constexpr size_t kReceivePacketsKept = 16;

// The reasons a send fails, made once: a failure the send error state does not report is one of
// these, so that a destination that fails every datagram costs no allocation per datagram.
const ErrData kInvalidSocket{0, ErrInfo::kKindText, L"Invalid socket", {}};
const ErrData kNoSendAddress{0, ErrInfo::kKindText, L"UDP socket: send address undefined", {}};
const ErrData kSendToFailed{0, ErrInfo::kKindText, L"UDP socket: sendto() failed", {}};
const ErrData kQueueFull{0, ErrInfo::kKindText, L"UDP socket: Send buffer overflow", {}};

// How long a synchronous send with retry keeps trying while the system buffer stays full; it
// holds the socket's lock meanwhile, on what is often a real-time thread.
constexpr uint64_t kSyncRetryLimitTicks = 10 * foundation::kTicksPerMillisecond;

// A receive that failed on a peer's account: a datagram longer than the buffer, or a peer's error
// report (an ICMP message on a connected socket: refused, reset, unreachable). The failed receive
// used up the datagram or the report, the socket is sound, and reading goes on with the next one.
// Any other failure is the socket's own and goes to its owner.
bool IsPeerCausedReceiveFailure(uint32_t code) {
  switch (code) {
    case platform::kSocketErrorMessageTooLong:
    case platform::kSocketErrorConnectionRefused:
    case platform::kSocketErrorConnectionReset:
    case platform::kSocketErrorHostUnreachable:
    case platform::kSocketErrorNetworkUnreachable:
    case platform::kSocketErrorHostDown:
    case platform::kSocketErrorNetworkReset:
      return true;
    default:
      return false;
  }
}

// The level of the dropped-datagram line: written whether or not the loop's logging is on, as the
// owner's unhandled error was before.
constexpr int kDroppedDatagramLogLevel = 1;

// 0.0.0.0 with port 0: every local address, on a port the system picks.
sockaddr_in AnyAddress() {
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  return any;
}

in_addr MulticastInterface(const SockAddr& address) {
  if (address.IsSet()) return address.GetSockAddrIn().sin_addr;
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  return loopback;
}

}  // namespace

std::shared_ptr<UdpSock> UdpSock::Create(INetManagerImpl* loop) { return std::make_shared<UdpSock>(loop); }

std::shared_ptr<IUdpSock> UdpSock::CreateOn(INetManager& loop) { return loop.CreateUdpSock(); }

UdpSock::UdpSock(INetManagerImpl* loop) : BaseSock(loop, L"UdpSock"), _ring(1), _sendErrors(L"UdpSock::Send") {
  Log(0, L"%ls: UDP socket created (%08X)", GetLoopName().c_str(), GetIdentity());
}

UdpSock::~UdpSock() {
  Close();
  Log(0, L"%ls: UDP socket destroyed (%08X)", GetLoopName().c_str(), GetIdentity());
}

INetManager* UdpSock::GetNetManager() const { return GetLoop(); }

uint32_t UdpSock::GetEventMask() const { return _sync.load() ? kSockEventRead : kSockEventRead | kSockEventWrite; }

bool UdpSock::HasDataToSend() const {
  if (_sync.load()) return false;
  return _pendingHeld.load() || _ringRead.load(std::memory_order_acquire) != _ringWrite.load(std::memory_order_acquire);
}

std::wstring UdpSock::AddressOrEmpty(const SockAddr& address) const {
  return address.IsSet() ? address.ToString() : std::wstring(L"empty");
}

ErrInfo UdpSock::Open(const UdpSockOpenParams& params) {
  UdpOwnerLock guard(GetMutex(), _ownerTurns, L"Open");
  ErrInfo result = ERR_INFO("Network::UdpSock::Open");
  // An open socket gives up its descriptor rather than leaking it.
  if (IsHandleValid()) CloseSocketHandle();
  _params = params;
  if (!_receivePackets || _receivePackets->GetCapacity() != params.MaxDatagramSize) {
    _receivePackets = PacketPool::Create(params.MaxDatagramSize, kReceivePacketsKept);
  }
  _sync.store(params.Sync);
  ClearPending();
  _ring.clear();
  _ring.resize((params.Sync ? 0 : params.QueueLength) + 1);
  _ringRead.store(0);
  _ringWrite.store(0);
  _writable = true;

  platform::Socket& socket = GetSocket();
  socket = platform::Socket::Create(platform::SocketType::kDatagram);
  if (!socket.IsValid()) {
    const uint32_t code = platform::GetLastError();
    LeaveServiceAfterFailedOpen();
    return result.SetSystemError(code, L"UDP socket: create failed");
  }
  const auto fail = [&](const wchar_t* text) -> ErrInfo& {
    const uint32_t code = platform::GetLastError();
    Close();
    return result.SetSystemError(code, text);
  };
  if (params.Broadcast && socket.SetIntOption(SOL_SOCKET, SO_BROADCAST, 1) != 0) {
    return fail(L"UDP socket: setsockopt SO_BROADCAST failed");
  }
  if (params.Multicast && socket.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1) != 0) {
    return fail(L"UDP socket: setsockopt SO_MULTICAST failed");
  }
  if (params.ReuseAddress && socket.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1) != 0) {
    return fail(L"UDP socket: setsockopt SO_REUSEADDR failed");
  }
  if (params.LocalAddr.IsSet() || !params.Multicast) {
    // Bound even without a local address (the any-address, a port the system picks, as a first
    // send would bind it), so that answers to what the socket sends reach its receiver.
    const SockAddr asked = params.LocalAddr.IsSet() ? params.LocalAddr : SockAddr(AnyAddress());
    sockaddr_in bindTo = asked.GetSockAddrIn();
    if (params.Multicast) bindTo.sin_addr.s_addr = htonl(INADDR_ANY);
    if (socket.Bind(reinterpret_cast<const sockaddr*>(&bindTo), sizeof(bindTo)) != 0) {
      const uint32_t code = platform::GetLastError();
      std::wstring text = FormatWString(L"%ls: UDP socket %d (%08X) bind() has failed to \"%ls\"; Error: %ls",
                                        GetLoopName().c_str(), GetHandle(), GetIdentity(),
                                        asked.ToString().c_str(), FormatSystemError(code).c_str());
      Close();
      return result.SetSystemError(code, std::move(text));
    }
    // The record reports where the socket really listens: the port the system gave a bind to
    // port 0 (a multicast record keeps its group address).
    sockaddr_in bound{};
    if (socket.GetLocalAddress(&bound) != 0) return fail(L"UDP socket: getsockname() failed");
    if (params.Multicast) bound.sin_addr = asked.GetSockAddrIn().sin_addr;
    _params.LocalAddr = SockAddr(bound);
    if (params.Multicast) {
      ip_mreq membership{};
      membership.imr_multiaddr = params.LocalAddr.GetSockAddrIn().sin_addr;
      membership.imr_interface = MulticastInterface(params.MulticastIfAddr);
      if (socket.SetOption(IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
        return fail(L"UDP socket: setsockopt SO_MULTICAST failed");
      }
    }
    Log(0, L"%ls: UDP socket %d (%08X) has been opened and bound to \"%ls\"", GetLoopName().c_str(), GetHandle(),
        GetIdentity(), _params.LocalAddr.ToString().c_str());
  } else {
    // A multicast sender: only the sending interface.
    const in_addr interface = MulticastInterface(params.MulticastIfAddr);
    if (socket.SetOption(IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof(interface)) != 0) {
      return fail(L"UDP socket: setsockopt SO_MULTICAST failed");
    }
    Log(0, L"%ls: UDP socket %d (%08X) has been opened (unbound)", GetLoopName().c_str(), GetHandle(), GetIdentity());
  }
  if (!GetLoop()->InstallSocketEventHandling(*this)) return fail(L"UDP socket: post-open in netmanager failed");
  return result;
}

void UdpSock::Close() {
  Log(0, L"%ls: close UDP socket %d (%08X)", GetLoopName().c_str(), GetHandle(), GetIdentity());
  UdpOwnerLock guard(GetMutex(), _ownerTurns, L"CloseUDP");
  _params.Receiver.reset();
  CloseSocketHandle();
}

ErrInfo UdpSock::SetSendAddr(const SockAddr& address) {
  UdpOwnerLock guard(GetMutex(), _ownerTurns, L"UDP socket: SetSendAddr");
  ErrInfo result = ERR_INFO("Network::UdpSock::SetSendAddr");
  if (!IsHandleValid()) return result.SetText(L"UDP socket: Invalid socket");
  _params.SendAddr = address;
  return result;
}

ErrInfo UdpSock::Send(PacketPtr packet, const SockAddr& destination) {
  if (!_sync.load()) return SendAsync({std::move(packet), nullptr, destination});
  return packet ? SendSync(packet->GetData(), packet->GetSize(), destination) : SendSync(nullptr, 0, destination);
}

ErrInfo UdpSock::Send(SharedPacketPtr packet, const SockAddr& destination) {
  if (!_sync.load()) return SendAsync({nullptr, std::move(packet), destination});
  return packet ? SendSync(packet->GetData(), packet->GetSize(), destination) : SendSync(nullptr, 0, destination);
}

ErrInfo UdpSock::Send(const void* data, size_t length, const SockAddr& destination) {
  if (_sync.load()) return SendSync(data, length, destination);
  PacketPtr packet = Packet::Create(length);
  packet->Append(data, length);
  return SendAsync({std::move(packet), nullptr, destination});
}

ErrInfo UdpSock::SendSync(const void* data, size_t length, const SockAddr& destination) {
  UdpOwnerLock guard(GetMutex(), _ownerTurns, L"UDP socket: SendDirect");
  ErrInfo result = ERR_INFO("Network::UdpSock::SendSync");
  const SockAddr to = destination.IsSet() ? destination : _params.SendAddr;
  if (!IsHandleValid()) return SendFailed(result, 0, kInvalidSocket, to);
  if (!to.IsSet()) return SendFailed(result, 0, kNoSendAddress, to);
  INetManagerImpl* loop = GetLoop();
  const int64_t start = StatNow();
  const uint64_t firstTry = foundation::RealClock::ReadPerfCounter();
  for (;;) {
    if (GetSocket().SendTo(data, length, to.GetSockAddr(), SockAddr::GetSockAddrLength()) >= 0) {
      loop->AddIoStat(IoStatCounter::UdpSentSyncBytes, length);
      _sendErrors.SetState(result);
      break;
    }
    const uint32_t code = platform::GetLastError();
    if (code != platform::kSocketErrorWouldBlock) {
      loop->AddIoStat(IoStatCounter::UdpSendSyncDrops, 1);
      SendFailed(result, code, kSendToFailed, to);
      break;
    }
    loop->AddIoStat(IoStatCounter::UdpSendSyncBlocks, 1);
    if (!_params.Retry) {
      // A full buffer drops the datagram quietly: the audio path sends the next one shortly.
      loop->AddIoStat(IoStatCounter::UdpSendSyncDrops, 1);
      loop->AddStatInterval(NetStats::UdpSendSync, start, StatNow());
      return result;
    }
    if (foundation::RealClock::ReadPerfCounter() - firstTry >= kSyncRetryLimitTicks) {
      loop->AddIoStat(IoStatCounter::UdpSendSyncDrops, 1);
      SendFailed(result, code, kSendToFailed, to);
      break;
    }
    const int64_t pause = StatNow();
    WaitMicroseconds(10);
    loop->AddStatInterval(NetStats::UdpSendSleep, pause, StatNow());
  }
  loop->AddStatInterval(NetStats::UdpSendSync, start, StatNow());
  return result;
}

ErrInfo UdpSock::SendAsync(SendItem item) {
  ErrInfo result = ERR_INFO("Network::UdpSock::SendAsync");
  if (!item.destination.IsSet()) item.destination = _params.SendAddr;
  if (!IsHandleValid()) return SendFailed(result, 0, kInvalidSocket, item.destination);
  if (!item.destination.IsSet()) return SendFailed(result, 0, kNoSendAddress, item.destination);
  const uint64_t slots = _ring.size();
  const uint64_t write = _ringWrite.load(std::memory_order_relaxed);
  const uint64_t next = (write + 1) % slots;
  if (next == _ringRead.load(std::memory_order_acquire)) {
    GetLoop()->AddIoStat(IoStatCounter::UdpSendAsyncDrops, 1);
    return SendFailed(result, 0, kQueueFull, item.destination);
  }
  _ring[write] = std::move(item);
  _ringWrite.store(next, std::memory_order_release);
  GetLoop()->RequestWrite(*this);
  return _sendErrors.SetState(result);
}

ErrInfo& UdpSock::SendFailed(ErrInfo& result, uint32_t code, const ErrData& reason, const SockAddr& destination) {
  return _sendErrors.SetError(result, reason, [&](ErrInfo& error) {
    if (code != 0) {
      error.SetSystemError(code, reason.text);
    } else {
      error.SetText(reason.text);
    }
    error.AddText(FormatWString(L"%ls: UDP socket %d (%08X); self = '%ls', dest = '%ls'", GetLoopName().c_str(),
                                GetHandle(), GetIdentity(), AddressOrEmpty(_params.LocalAddr).c_str(),
                                AddressOrEmpty(destination).c_str()));
  });
}

void UdpSock::ClearPending() {
  _pending = SendItem{};
  _pendingHeld.store(false);
}

bool UdpSock::HandleSocketEvents(uint32_t events) {
  LogEvents(events);
  if (events == 0) return false;
  if (events & kSockEventClose) {
    Log(0, L"%ls: UDP socket %d (%08X): event = CLOSE", GetLoopName().c_str(), GetHandle(), GetIdentity());
    ErrInfo closed = ERR_INFO("Network::UdpSock::HandleSocketEvents");
    closed.SetText(L"UDP socket closed").MarkHandled();
    LockedNotifyOwnerClose(std::move(closed));
    Close();
    return true;
  }
  if (_sync.load()) {
    if ((events & kSockEventRead) == 0) {
      Log(5, L"%ls: UDP socket %d (%08X): event = %08X", GetLoopName().c_str(), GetHandle(), GetIdentity(), events);
      return true;
    }
  } else {
    TimedLockGuard guard(GetMutex(), L"UDP socket: HandleSocketEvents(write)");
    if (!IsHandleValid()) return true;
    if (events & kSockEventWrite) {
      _writable = true;
      Log(4, L"%ls: UDP socket %d (%08X): event = WRITE", GetLoopName().c_str(), GetHandle(), GetIdentity());
    }
    if (_writable) OnWriteEvent();
    if ((events & kSockEventRead) == 0) return true;
  }
  ReadDatagrams();
  return true;
}

void UdpSock::LogEvents(uint32_t events) {
  // A peer's datagrams wake the socket at their rate: with the loop's logging on, the event line
  // comes about once a second with the count left out.
  uint64_t leftOut = 0;
  if (IsLoggingOn() && _eventLines.Admit(leftOut)) LogSocketEvents(L"UDP", events, &_eventLines, leftOut);
}

void UdpSock::OnWriteEvent() {
  INetManagerImpl* loop = GetLoop();
  const uint64_t slots = _ring.size();
  while (_writable && IsHandleValid()) {
    if (!_pendingHeld.load()) {
      const uint64_t read = _ringRead.load(std::memory_order_relaxed);
      if (read == _ringWrite.load(std::memory_order_acquire)) return;
      _pending = std::move(_ring[read]);
      _ringRead.store((read + 1) % slots, std::memory_order_release);
      _pendingHeld.store(true);
    }
    const Packet* packet = _pending.packet ? _pending.packet.get() : _pending.shared.get();
    const size_t length = packet != nullptr ? packet->GetSize() : 0;
    if (length == 0 || !_pending.destination.IsSet()) {
      ClearPending();
      continue;
    }
    const int64_t start = StatNow();
    const ssize_t sent = GetSocket().SendTo(packet->GetData(), length, _pending.destination.GetSockAddr(),
                                            SockAddr::GetSockAddrLength());
    loop->AddStatInterval(NetStats::UdpSendAsync, start, StatNow());
    if (sent >= 0) {
      ClearPending();
      loop->AddIoStat(IoStatCounter::UdpSentAsyncBytes, length);
      Log(4, L"%ls: UDP socket %d (%08X): send %d bytes", GetLoopName().c_str(), GetHandle(), GetIdentity(),
          static_cast<int>(length));
      continue;
    }
    const uint32_t code = platform::GetLastError();
    if (code == platform::kSocketErrorWouldBlock) {
      _writable = false;
      if (_params.Retry) {
        // Sent first after the next WRITE.
        loop->AddIoStat(IoStatCounter::UdpSendAsyncBlocks, 1);
      } else {
        // A passing full buffer loses this datagram, not the socket.
        loop->AddIoStat(IoStatCounter::UdpSendAsyncDrops, 1);
        ClearPending();
      }
      return;
    }
    ClearPending();
    ErrInfo error = ERR_INFO("Network::UdpSock::OnWriteEvent");
    error.SetSystemError(code, L"Can't send UDP data");
    NotifyOwnerError(std::move(error));
    Close();
    return;
  }
}

void UdpSock::ReadDatagrams() {
  uint32_t reads = 0;
  while (ReadUntilOwnerWaits(reads)) _ownerTurns.WaitForWaiting();
}

bool UdpSock::ReadUntilOwnerWaits(uint32_t& reads) {
  TimedLockGuard guard(GetMutex(), L"UDP socket: HandleSocketEvents(read)");
  // An unbound multicast sender has nothing to read.
  if (!IsHandleValid() || !_params.LocalAddr.HasAddressAndPort()) return false;
  INetManagerImpl* loop = GetLoop();
  const size_t capacity = _params.MaxDatagramSize;
  uint32_t failure = 0;
  for (; reads < kDatagramsPerTurn && IsHandleValid(); ++reads) {
    if (_ownerTurns.AnyWaiting()) return true;
    PacketPtr packet = _receivePackets->Get();
    packet->Resize(capacity);
    sockaddr_in from{};
    const int64_t start = StatNow();
    const ssize_t received = GetSocket().RecvFrom(packet->GetData(), capacity, &from);
    loop->AddStatInterval(NetStats::UdpRecv, start, StatNow());
    if (received < 0) {
      failure = platform::GetLastError();
      if (!IsPeerCausedReceiveFailure(failure)) break;
      DropFailedReceive(failure, SockAddr(from));
      failure = 0;
      continue;
    }
    const SockAddr sender(from);
    loop->AddIoStat(IoStatCounter::UdpRecvBytes, static_cast<uint64_t>(received));
    // Once a datagram, at a peer's rate: about once a second with the count left out.
    uint64_t leftOut = 0;
    RepeatLimiter* incomingLines = LogsAt(5) ? &_incomingLines.For(SenderKey(sender)) : nullptr;
    if (incomingLines != nullptr && incomingLines->Admit(leftOut)) {
      char buffer[kLogLineBytes];
      FixedText line(buffer, sizeof buffer);
      line.AppendFormat(L"%ls: UDP socket %d (%08X): event = READ; incoming datagram %d bytes from ",
                        GetLoopName().c_str(), GetHandle(), GetIdentity(), static_cast<int>(received));
      sender.AppendTo(line);
      incomingLines->Write(GetDebugLog(), 5, line, leftOut);
    }
    packet->Resize(static_cast<size_t>(received));
    if (received == 0) continue;
    std::shared_ptr<IUdpReceiver> receiver = _params.Receiver.lock();
    if (!receiver) continue;
    if (loop->IsPostProcessOn()) {
      loop->PostCallbackJob(std::make_shared<CallbackJob>(receiver, weak_from_this(), std::move(packet), sender));
    } else {
      const int64_t callback = StatNow();
      receiver->OnDatagramReceived(this, std::move(packet), sender);
      loop->AddStatInterval(NetStats::UdpRecvCallback, callback, StatNow());
    }
  }
  // The turn's bound: the datagrams left get the next pass, after the loop's other sockets.
  if (reads >= kDatagramsPerTurn && IsHandleValid()) loop->OweTurn(*this);
  // A receiver may have closed the socket; its last receive then failed on its own account.
  if (failure != 0 && failure != platform::kSocketErrorWouldBlock && IsHandleValid()) ReportReceiveFailure(failure);
  return false;
}

void UdpSock::DropFailedReceive(uint32_t code, const SockAddr& sender) {
  _droppedReceives.fetch_add(1, std::memory_order_relaxed);
  GetLoop()->AddIoStat(IoStatCounter::UdpRecvDrops, 1);
  uint64_t leftOut = 0;
  const std::shared_ptr<IDebugLog>& log = GetDebugLog();
  // Counted per host: a count is said only on a line that names the host it counts.
  RepeatLimiter& lines = _droppedReceiveLines.For(SenderKey(sender));
  if (!lines.Admit(leftOut) || !LogTakes(log, kDroppedDatagramLogLevel)) return;
  // In fixed storage: a peer that keeps refusing what the socket sends makes this a line a second
  // on the service thread.
  char buffer[kLogLineBytes];
  FixedText line(buffer, sizeof buffer);
  line.AppendFormat(L"%ls: UDP socket %d (%08X): datagram from ", GetLoopName().c_str(), GetHandle(), GetIdentity());
  // A peer's error report names no sender.
  if (sender.GetSockAddrIn().sin_family == AF_INET) {
    sender.AppendTo(line);
  } else {
    line.Append("a peer");
  }
  line.AppendFormat(L" dropped: receive failed with %u: ", code);
  AppendSystemMessage(line, code);
  lines.Write(log, kDroppedDatagramLogLevel, line, leftOut);
}

void UdpSock::ReportReceiveFailure(uint32_t code) {
  // A failure that stays comes back with every read event: the owner hears of it about once a
  // second, with the count of those it did not hear of.
  uint64_t leftOut = 0;
  if (!_receiveFailureReports.Admit(leftOut)) return;
  ErrInfo error = ERR_INFO("Network::UdpSock::HandleSocketEvents");
  error.SetSystemError(code, L"UDP socket: recv failed" + LeftOutSuffix(leftOut));
  // Those left out after it are counted in the debug log, under the error's text.
  _receiveFailureReports.Keep(GetDebugLog(), 0, L"UDP socket: recv failed");
  NotifyOwnerError(std::move(error));
}

void UdpSock::NotifyOwnerError(ErrInfo error) {
  if (std::shared_ptr<IUdpReceiver> receiver = _params.Receiver.lock()) receiver->OnError(this, error);
}

void UdpSock::NotifyOwnerClose(ErrInfo error) {
  if (std::shared_ptr<IUdpReceiver> receiver = _params.Receiver.lock()) receiver->OnClose(this, error);
}

UdpSock::CallbackJob::CallbackJob(std::weak_ptr<IUdpReceiver> receiver, std::weak_ptr<UdpSock> socket, PacketPtr packet,
                                  const SockAddr& sender)
    : ICallbackJob(kSocketKindUdp),
      _receiver(std::move(receiver)),
      _socket(std::move(socket)),
      _packet(std::move(packet)),
      _sender(sender) {}

void UdpSock::CallbackJob::Run() {
  std::shared_ptr<IUdpReceiver> receiver = _receiver.lock();
  std::shared_ptr<UdpSock> socket = _socket.lock();
  if (!receiver || !socket) return;
  TimedLockGuard guard(socket->GetMutex());
  if (socket->IsHandleValid()) receiver->OnDatagramReceived(socket.get(), std::move(_packet), _sender);
}

}  // namespace Network
