/*
 * Opens a listening TCP socket, accepts waiting connections in bounded turns and passes each one
 * to the owner that the listen owner names. Open stores the parameters, binds, listens and
 * registers with the loop; ACCEPT events then make HandleSocketEvents call AcceptOne until the
 * turn is used up or nothing is taken. A plain connection goes through HandOver before its loop
 * serves it, a TLS connection from a completion that runs later. The socket mutex covers the
 * handle and the parameters, while _ownerMutex covers the owner reference, which HandOver may read
 * from another loop's thread.
 */
#include "net/tcp/tcp_listen_sock.h"

#include <sys/socket.h>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/system_error.h"
#include "foundation/text/format.h"
#include "foundation/threads/timed_lock_guard.h"
#include "net/loop/net_manager_impl_interface.h"
#include "net/loop/net_manager_multi.h"
#include "net/socket/fair_turns.h"
#include "net/tcp/tcp_sock.h"
#include "net/tls/tcp_secure_sock.h"
#include "platform/win32_error.h"

namespace Network {

std::shared_ptr<TcpListenSock> TcpListenSock::Create(INetManagerImpl* loop) {
  return std::make_shared<TcpListenSock>(loop);
}

TcpListenSock::TcpListenSock(INetManagerImpl* loop) : BaseSock(loop, L"TcpListenSock") {
  Log(0, L"%ls: TCP server socket created (%08X)", GetLoopName().c_str(), GetIdentity());
}

TcpListenSock::~TcpListenSock() {
  Close();
  Log(0, L"%ls: TCP server socket destroyed (%08X)", GetLoopName().c_str(), GetIdentity());
}

INetManager* TcpListenSock::GetNetManager() const { return GetLoop(); }

// The caller gets a strong reference, so the owner stays alive through a callback made after
// _ownerMutex is released.
std::shared_ptr<ITcpListenSockManager> TcpListenSock::GetListenOwner() const {
  std::lock_guard<std::mutex> lock(_ownerMutex);
  return _params.Owner.lock();
}

ErrInfo TcpListenSock::Open(const TcpListenSockParams& params) {
  TimedLockGuard guard(GetMutex(), L"Open");
  ErrInfo result = ERR_INFO("Network::TcpListenSock::Open");
  if (IsHandleValid()) return result.SetText(L"server socket: already listening");
  {
    // The whole record is assigned under _ownerMutex because it contains Owner, which
    // GetListenOwner reads without the socket mutex.
    std::lock_guard<std::mutex> lock(_ownerMutex);
    _params = params;
  }
  const SockAddr& local = params.SockParams.LocalAddr;
  if (!local.IsSet()) {
    LeaveServiceAfterFailedOpen();
    return result.SetText(L"server socket: undefined local address for listening");
  }
  platform::Socket& socket = GetSocket();
  socket = platform::Socket::Create(platform::SocketType::kStream);
  if (!socket.IsValid()) {
    const uint32_t code = platform::GetLastError();
    LeaveServiceAfterFailedOpen();
    return result.SetSystemError(code, L"server socket: create failed");
  }
  const std::wstring& loop = GetLoopName();
  const std::wstring host = local.ToString();
  // From here on a handle exists, so a failure must go through Close, which also drops the stored
  // owner. The error code is read first, as closing could replace it.
  const auto fail = [&](std::wstring text) -> ErrInfo& {
    const uint32_t code = platform::GetLastError();
    Close();
    return result.SetSystemError(code, std::move(text));
  };
  // The text is built before fail closes the socket, while GetHandle still gives the descriptor to
  // log.
  const auto failWithText = [&](const wchar_t* format) -> ErrInfo& {
    const uint32_t code = platform::GetLastError();
    return fail(
        FormatWString(format, loop.c_str(), GetHandle(), GetIdentity(), host.c_str(), FormatSystemError(code).c_str()));
  };
  // Lets a restarted server bind its port while old connections linger in TIME_WAIT. It has to be
  // set before Bind to take effect.
  if (socket.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1) != 0)
    return fail(L"server socket: setsockopt SO_REUSEADDR failed");
  if (socket.Bind(local.GetSockAddr(), SockAddr::GetSockAddrLength()) != 0) {
    return failWithText(L"%ls: TCP server socket %d (%08X) bind() has failed; host = \"%ls\"; Error: %ls");
  }
  Log(0, L"%ls: open TCP server socket %d (%08X): host = %ls", loop.c_str(), GetHandle(), GetIdentity(), host.c_str());
  if (socket.Listen(SOMAXCONN) != 0) {
    return failWithText(L"%ls: TCP server socket %d (%08X) listen() has failed; host = \"%ls\"; Error: %ls");
  }
  // Event handling is installed last, so a socket whose bind or listen failed is not registered
  // for events.
  if (!GetLoop()->InstallSocketEventHandling(*this)) return fail(L"server socket: post-open in netmanager failed");
  return result;
}

// Dropping the owner also settles TLS handshakes still under way: when one finishes later,
// HandOver finds no listen owner and closes that connection.
void TcpListenSock::Close() {
  Log(0, L"%ls: close TCP server socket %d (%08X)", GetLoopName().c_str(), GetHandle(), GetIdentity());
  TimedLockGuard guard(GetMutex(), L"CloseListeningTCP");
  {
    std::lock_guard<std::mutex> lock(_ownerMutex);
    _params.Owner.reset();
  }
  CloseSocketHandle();
}

SockAddr TcpListenSock::GetBoundAddress() const {
  TimedLockGuard guard(GetMutex(), L"ListeningTCPAddress");
  sockaddr_in address{};
  // The system is asked rather than _params, which would still hold port 0 where the system chose
  // the port.
  if (!IsHandleValid() || GetSocket().GetLocalAddress(&address) != 0) return {};
  return SockAddr(address);
}

// False is returned for an empty event set alone. CLOSE is logged and changes nothing else, so an
// ACCEPT in the same set is still served.
bool TcpListenSock::HandleSocketEvents(uint32_t events) {
  LogSocketEvents(L"TCP listening", events);
  if (events == 0) return false;
  const std::wstring& loop = GetLoopName();
  if (events & kSockEventClose) {
    Log(0, L"%ls: TCP server socket %d (%08X): event = CLOSE", loop.c_str(), GetHandle(), GetIdentity());
  }
  if ((events & kSockEventAccept) == 0) {
    Log(0, L"%ls: TCP server socket %d (%08X): event = %08X", loop.c_str(), GetHandle(), GetIdentity(), events);
    return true;
  }
  Log(0, L"%ls: TCP server socket %d (%08X): event = ACCEPT", loop.c_str(), GetHandle(), GetIdentity());
  // A turn's connections (net/socket/fair_turns.h); the others wait in the system's backlog, which
  // the ACCEPT an accept re-arms shows to the next pass.
  for (uint32_t taken = 0; taken < kAcceptsPerTurn && AcceptOne(); ++taken) {
  }
  return true;
}

// True means that a connection was taken from the backlog, even if it was then refused or could
// not be served, so one such connection does not end the turn.
bool TcpListenSock::AcceptOne() {
  TcpSockParams params;
  platform::Socket accepted;
  sockaddr_in peer{};
  {
    // The checks, the parameter copy and the accept share one lock, so a Close on another thread
    // cannot come between them.
    TimedLockGuard guard(GetMutex(), L"server socket: HandleSocketEvents");
    // Without an owner nothing is accepted (and ACCEPT stays off).
    if (!IsHandleValid() || !_params.SockParams.LocalAddr.IsSet() || !GetListenOwner()) return false;
    params = _params.SockParams;
    accepted = GetSocket().Accept(&peer);
  }
  if (!accepted.IsValid()) {
    const uint32_t code = platform::GetLastError();
    uint64_t leftOut = 0;
    if (_failedAcceptsLine.Admit(leftOut)) {
      // Dropped unhandled: its text goes to the debug log, and so does the count left out after it.
      _failedAcceptsLine.Keep(GetDebugLog(), 0, L"server socket: accept failed");
      ErrInfo(ERR_INFO("Network::TcpListenSock::HandleSocketEvents"))
          .SetSystemError(code, L"server socket: accept failed" + LeftOutSuffix(leftOut));
    }
    return false;
  }
  params.RemoteAddr = SockAddr(peer);
  const std::wstring& name = GetLoopName();
  const std::wstring from = params.RemoteAddr.ToString();
  Log(0, L"%ls: TCP server socket %d (%08X): incoming connection from %ls", name.c_str(), GetHandle(), GetIdentity(),
      from.c_str());

  INetManagerImpl* loop = GetLoop();
  // After this, loop may be one that runs on another thread. Without a multi-loop manager, or when
  // it names no loop, the listener's own loop is used.
  if (INetManagerMulti* multi = loop->GetOwnerManager()) {
    if (INetManagerImpl* least = multi->GetLeastLoadedManager()) loop = least;
  }
  std::shared_ptr<TcpSock> socket;
  if (params.AcceptTls) {
    socket = std::make_shared<TcpSecureSock>(loop, std::move(accepted), params);
  } else {
    socket = std::make_shared<TcpSock>(loop, std::move(accepted), params);
  }

  // ShareReceiveErrorsLine takes no lock, so it has to be called before a loop can serve the
  // connection.
  socket->ShareReceiveErrorsLine(_receiveErrorsLine);
  // The listener's lock is held from here to the return, so OnAccept for a plain connection runs
  // under it.
  TimedLockGuard guard(GetMutex());
  loop->AddSocketToService(socket);
  // A plain connection has its owner before its loop serves it: what the peer sends at once
  // would otherwise be read while no one takes it, and lost.
  if (!params.AcceptTls && !HandOver(socket)) return true;
  if (!loop->InstallSocketEventHandling(*socket)) {
    const uint32_t code = platform::GetLastError();
    uint64_t leftOut = 0;
    if (_unservedLine.Admit(leftOut) && GetDebugLog()) {
      _unservedLine.Write(
          GetDebugLog(), RepeatLimiter::kAlwaysLevel,
          FormatWString(
              L"%ls: Incoming TCP connection socket %d (%08X): NetManager failed post-open setup: error %d (%ls)",
              name.c_str(), socket->GetHandle(), socket->GetIdentity(), static_cast<int>(code),
              FormatSystemError(code).c_str()),
          leftOut);
    }
    ErrInfo unserved = ERR_INFO("Network::TcpListenSock::AcceptOne");
    unserved.SetSystemError(code, L"incoming connection: the loop cannot serve it").MarkHandled();
    // The close notice goes out before Close, which resets the owner reference it is sent through.
    socket->LockedNotifyOwnerClose(std::move(unserved));
    socket->Close();
    return true;
  }
  if (params.AcceptTls) {
    // Left before the handshake starts, so that a handshake finishing at once finds it.
    socket->SetAcceptCompletion([listener = weak_from_this(), accepted = std::weak_ptr<TcpSock>(socket)] {
      // Both references are weak: the completion is stored in the connection itself, which a
      // strong reference would keep alive in a cycle. If either object is gone, nothing is handed
      // over and the answer is false.
      std::shared_ptr<TcpListenSock> self = listener.lock();
      std::shared_ptr<TcpSock> connection = accepted.lock();
      return self && connection && self->HandOver(connection);
    });
    // A session that cannot start has closed its socket already.
    socket->StartSecureSession();
    return true;
  }
  Log(2, L"%ls: Incoming TCP connection socket %d (%08X) added OK", name.c_str(), socket->GetHandle(),
      socket->GetIdentity());
  return true;
}

// No listen owner, an empty answer and an expired answer all leave owner expired, so one check
// refuses the connection in each case.
bool TcpListenSock::HandOver(const std::shared_ptr<TcpSock>& socket) {
  std::weak_ptr<ITcpSockManager> owner;
  if (std::shared_ptr<ITcpListenSockManager> listenOwner = GetListenOwner())
    owner = listenOwner->OnAccept(this, socket);
  if (owner.expired()) {
    socket->Close();
    return false;
  }
  socket->SetOwner(std::move(owner));
  return true;
}

// After Close, or once the owner is destroyed, the error is dropped.
void TcpListenSock::NotifyOwnerError(ErrInfo error) {
  if (std::shared_ptr<ITcpListenSockManager> owner = GetListenOwner()) owner->OnError(this, std::move(error));
}

}  // namespace Network
