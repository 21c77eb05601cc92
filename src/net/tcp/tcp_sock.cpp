/*
 * Runs one stream connection, outgoing or accepted, and moves bytes between the system socket and
 * an owner held by weak reference. Open starts a non-blocking connect; the loop then calls
 * HandleSocketEvents, which updates the state and the readiness flags and takes the connect, write
 * and read steps in that order. Send adds packets to _sendQueue and asks the loop to write;
 * SendQueueFront drains it, with _sentOffset marking how much of the first packet has left.
 * Reading is limited per turn, and a peer's close waits until the data before it is delivered.
 * Close resets state, queue and owner together.
 */
#include "net/tcp/tcp_sock.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/system_error.h"
#include "foundation/text/format.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/perf_counter.h"
#include "net/loop/net_manager_impl_interface.h"
#include "net/socket/fair_turns.h"
#include "platform/sockets/socket_errors.h"
#include "platform/win32_error.h"

namespace Network {

std::shared_ptr<TcpSock> TcpSock::Create(INetManagerImpl* loop) { return std::make_shared<TcpSock>(loop); }

TcpSock::TcpSock(INetManagerImpl* loop) : BaseSock(loop, L"TcpSock") {
  Log(2, L"%ls: TCP socket created (%08X) (outgoing)", GetLoopName().c_str(), GetIdentity());
}

// An accepted socket is Connected from the start, so its event mask leaves out CONNECT and it can
// send at once.
TcpSock::TcpSock(INetManagerImpl* loop, platform::Socket accepted, const TcpSockParams& params)
    : BaseSock(loop, L"TcpSock"), _params(params), _state(TcpSockState::Connected) {
  GetSocket() = std::move(accepted);
  Log(2, L"%ls: TCP socket created %d (%08X) (incoming); state = Connected", GetLoopName().c_str(), GetHandle(),
      GetIdentity());
  // Needs the handle, so it comes after the accepted socket has been moved in.
  SendEachWriteAtOnce();
}

TcpSock::~TcpSock() {
  // In a destructor virtual dispatch stops at this class, so a derived class must have ended its
  // own part before this runs.
  Close();
  Log(2, L"%ls: TCP socket destroyed (%08X)", GetLoopName().c_str(), GetIdentity());
}

INetManager* TcpSock::GetNetManager() const { return GetLoop(); }

void TcpSock::SendEachWriteAtOnce() {
  // A link carries audio (RTP over the control link) and answers: each write must leave at once,
  // not wait up to 40 ms for the peer's delayed acknowledgement of the one before. Without the
  // option the link still works, only later, so a failure is logged and the socket kept.
  if (GetSocket().SetIntOption(IPPROTO_TCP, TCP_NODELAY, 1) != 0) {
    Log(1, L"%ls: TCP socket %d (%08X) : setsockopt TCP_NODELAY failed: %ls", GetLoopName().c_str(), GetHandle(),
        GetIdentity(), FormatSystemError(platform::GetLastError()).c_str());
  }
}

// The mask follows the state at the time of the call: CONNECT is in it while connecting and gone
// once Connected is stored.
uint32_t TcpSock::GetEventMask() const {
  const uint32_t mask = kSockEventRead | kSockEventWrite | kSockEventOob | kSockEventClose;
  return _state.load() == TcpSockState::Connecting ? mask | kSockEventConnect : mask;
}

// A copy made under the lock, since Open, SetOwner and Close change the record.
TcpSockParams TcpSock::GetParams() const {
  TimedLockGuard guard(GetMutex());
  return _params;
}

// A missing handle wins over _state, so a socket without a descriptor is not reported as
// Connecting or Connected.
TcpSockState TcpSock::GetState() const { return IsHandleValid() ? _state.load() : TcpSockState::Disconnected; }

// Affects later callbacks; a CallbackJob already posted keeps the owner it was made with.
void TcpSock::SetOwner(std::weak_ptr<ITcpSockManager> owner) {
  TimedLockGuard guard(GetMutex());
  _params.Owner = std::move(owner);
}

// A null line is ignored, because ReadTurn uses _receiveErrorsLine without a check. No lock is
// taken, so the call belongs before the socket is in service.
void TcpSock::ShareReceiveErrorsLine(std::shared_ptr<RepeatLimiter> line) {
  if (line) _receiveErrorsLine = std::move(line);
}

void TcpSock::SetAcceptCompletion(std::function<bool()> completion) {
  TimedLockGuard guard(GetMutex());
  _acceptCompletion = std::move(completion);
}

// The exchange under the lock empties the member, so of two callers only one gets the completion
// and the other gets an empty function.
std::function<bool()> TcpSock::TakeAcceptCompletion() {
  TimedLockGuard guard(GetMutex());
  return std::exchange(_acceptCompletion, nullptr);
}

// Success means that the connect has started, not that it has finished: the owner's OnConnect
// follows from the loop's service thread. Failures are told by the return value alone, without an
// owner callback from here.
ErrInfo TcpSock::Open(const TcpSockParams& params) {
  TimedLockGuard guard(GetMutex(), L"outgoing TCP connection: Open");
  ErrInfo result = ERR_INFO("Network::TcpSock::Open");
  // An open socket keeps its connection, parameters, owner and queue.
  if (IsHandleValid()) return result.SetText(L"outgoing TCP connection: can not open socket");
  _params = params;
  // Send takes no lock, so a sender that passed CanSend just before a Close may have queued a
  // packet after it, which must not reach the new peer. The offset belongs to the queue's first
  // packet and is reset with it.
  _sendQueue.Clear();
  _sentOffset = 0;
  if (!params.RemoteAddr.IsSet()) {
    const uint32_t code = platform::GetLastError();
    LeaveServiceAfterFailedOpen();
    return result.SetSystemError(code, L"outgoing TCP connection: undefined address");
  }
  platform::Socket& socket = GetSocket();
  socket = platform::Socket::Create(platform::SocketType::kStream);
  if (!socket.IsValid()) {
    const uint32_t code = platform::GetLastError();
    _state.store(TcpSockState::Disconnected);
    LeaveServiceAfterFailedOpen();
    return result.SetSystemError(code, L"outgoing TCP connection: create socket failed (INVALID_SOCKET)");
  }
  SendEachWriteAtOnce();
  // Stored before event handling is installed, so that a mask taken there includes CONNECT.
  _state.store(TcpSockState::Connecting);
  // Both flags start on, so the first pass tries to write and read without waiting for a WRITE or
  // READ event; a call that would block turns its flag off.
  _writeReady = true;
  _readReady = true;
  const std::wstring& loop = GetLoopName();
  Log(2, L"%ls: TCP socket %d (%08X) : non-blocking connect; state = Connecting", loop.c_str(), GetHandle(),
      GetIdentity());
  // Installed before Connect is called, so that a connect completing quickly is not missed.
  if (!GetLoop()->InstallSocketEventHandling(*this)) {
    const uint32_t code = platform::GetLastError();
    Close();
    return result.SetSystemError(code, L"outgoing TCP connection: socket netmanager handling failed");
  }
  if (params.LocalAddr.IsSet()) {
    if (socket.Bind(params.LocalAddr.GetSockAddr(), SockAddr::GetSockAddrLength()) != 0) {
      const uint32_t code = platform::GetLastError();
      // Formatted before Close, while the handle can still be named in the text.
      std::wstring text = FormatWString(L"%ls: TCP socket %d (%08X) bind() has failed : host = \"%ls\"; Error: %ls",
                                        loop.c_str(), GetHandle(), GetIdentity(), params.LocalAddr.ToString().c_str(),
                                        FormatSystemError(code).c_str());
      Close();
      return result.SetSystemError(code, std::move(text));
    }
    Log(2, L"%ls: TCP socket %d (%08X) has been bound : host = \"%ls\"", loop.c_str(), GetHandle(), GetIdentity(),
        params.LocalAddr.ToString().c_str());
  }
  const std::wstring remote = params.RemoteAddr.ToString();
  Log(4, L"%ls: TCP socket %d (%08X) : host = \"%ls\" : Invoke CONNECT", loop.c_str(), GetHandle(), GetIdentity(),
      remote.c_str());
  const int connected = socket.Connect(params.RemoteAddr.GetSockAddr(), SockAddr::GetSockAddrLength());
  // Read at once, because the calls below could replace the last error; 0 stands for a connect
  // that completed immediately.
  const uint32_t code = connected == 0 ? 0 : platform::GetLastError();
  if (code == 0) {
    // Completed at once: the CONNECT still reaches the socket on the service thread.
    GetLoop()->MarkSocketAndWake(*this);
    Log(4,
        L"%ls: TCP socket %d (%08X) : host = \"%ls\" : connect() returned OK; state = Connecting. "
        L"OnConnect will come from NetManager thread later",
        loop.c_str(), GetHandle(), GetIdentity(), remote.c_str());
  } else if (code == platform::kSocketErrorWouldBlock) {
    // The usual outcome of a non-blocking connect: the state stays Connecting until the CONNECT
    // event arrives.
    Log(4,
        L"%ls: TCP socket %d (%08X) : host = \"%ls\" : connect() not completed; errno = EINPROGRESS; "
        L"state = Connecting",
        loop.c_str(), GetHandle(), GetIdentity(), remote.c_str());
  } else {
    _state.store(TcpSockState::Disconnected);
    const std::wstring reason = FormatSystemError(code);
    Log(4,
        L"%ls: TCP socket %d (%08X) : host = \"%ls\" : connect() returned = %d ; errno = %d (%ls); "
        L"state = Disconnected",
        loop.c_str(), GetHandle(), GetIdentity(), remote.c_str(), connected, static_cast<int>(code), reason.c_str());
    std::wstring text = FormatWString(L"%ls: TCP socket %d (%08X) connect() has failed : host = \"%ls\"; Error: %ls",
                                      loop.c_str(), GetHandle(), GetIdentity(), remote.c_str(), reason.c_str());
    Close();
    return result.SetSystemError(code, std::move(text));
  }
  Log(2, L"%ls: TCP socket %d (%08X) %ls: peer = \"%ls\"", loop.c_str(), GetHandle(), GetIdentity(),
      _state.load() == TcpSockState::Connecting ? L"connection in progress" : L"has been connected", remote.c_str());
  return result;
}

// CLOSE and SOCK_ERR are served first and end the call, and with both set only the close is
// handled. Otherwise the handle is checked again after each step, because an owner callback or a
// failed write may have closed the socket. False means that there was nothing to handle.
bool TcpSock::HandleSocketEvents(uint32_t events) {
  LogSocketEvents(L"TCP", events);
  if (events == 0 || !IsHandleValid()) return false;
  const std::wstring& loop = GetLoopName();
  if (events & kSockEventClose) {
    Log(2, L"%ls: TCP socket %d (%08X): event = CLOSE", loop.c_str(), GetHandle(), GetIdentity());
    // Linux reports the peer's last data and its close together: the data is delivered first, a
    // turn at a time as any data, and the close after its last byte.
    if (_state.load() == TcpSockState::Connected) {
      TimedLockGuard guard(GetMutex(), L"OnConnect");
      _closePending = true;
      // Turned on even if the last read would have blocked: with the flag off ReadTurn returns at
      // once, and the close would not reach the owner.
      _readReady = true;
      ReadTurn();
    } else if (IsHandleValid()) {
      // The connection was not established, so there is no data to deliver first and the owner
      // hears of the close now.
      OnCloseEvent();
    }
    return true;
  }
  if (events & kSockEventSockErr) {
    Log(0, L"%ls: TCP socket %d (%08X): event = SOCK_ERR", loop.c_str(), GetHandle(), GetIdentity());
    ErrInfo broken = ERR_INFO("Network::TcpSock::HandleSocketEvents");
    broken.SetText(L"TCP connection broken").MarkHandled();
    LockedNotifyOwnerError(std::move(broken));
    Close();
    return true;
  }
  TimedLockGuard guard(GetMutex(), L"OnConnect");
  // Checked again under the lock, since another thread may have closed the socket after the check
  // at the top.
  if (!IsHandleValid()) return true;
  // The peer is gone: what is left is to deliver its last data, then its close.
  if (_closePending) {
    OnReadEvent();
    return true;
  }
  if (events & kSockEventConnect) {
    // Stored before OnConnect runs, so that the owner can already send from that callback; CanSend
    // refuses other states.
    _state.store(TcpSockState::Connected);
    OnConnectEvent();
    if (!IsHandleValid()) return true;
  }
  // A WRITE that comes while still connecting is not taken as room to send. CONNECT and WRITE in
  // one event set work, as the state has just changed above.
  if ((events & kSockEventWrite) && _state.load() == TcpSockState::Connected) {
    _writeReady = true;
    Log(4, L"%ls: TCP socket %d (%08X): event = WRITE", loop.c_str(), GetHandle(), GetIdentity());
  }
  // Runs before the write step. A failure is logged and the pass goes on as long as the handle is
  // open.
  ErrInfo preprocessed = PreprocessOutboundData();
  if (!preprocessed.IsOk()) {
    Log(0, L"%ls: TCP socket %d (%08X): event = READ; error of preprocessing application data [%ls]", loop.c_str(),
        GetHandle(), GetIdentity(), preprocessed.GetText().c_str());
    preprocessed.MarkHandled();
  }
  if (!IsHandleValid()) return true;
  // Depends on the flag and not on a WRITE bit in this pass, so packets queued since the last
  // write leave while the socket can still take them.
  if (_writeReady) OnWriteEvent();
  if (!IsHandleValid()) return true;
  if (events & kSockEventRead) {
    _readReady = true;
    Log(4, L"%ls: TCP socket %d (%08X): event = READ", loop.c_str(), GetHandle(), GetIdentity());
  }
  // The flag stays on when a turn ended with data left, so the next pass reads on without a new
  // READ event.
  if (_readReady) OnReadEvent();
  return true;
}

// True does not promise an open socket, as the owner may close it in OnConnect; the caller checks
// the handle. An error closes the socket.
bool TcpSock::OnConnectEvent() {
  Log(4, L"%ls: TCP socket %d (%08X): CONNECT event; state = Connected", GetLoopName().c_str(), GetHandle(),
      GetIdentity());
  ErrInfo completed = OnTcpConnectCompleted();
  if (completed.IsOk()) return true;
  Log(0, L"%ls: TCP socket %d (%08X): Error %ls", GetLoopName().c_str(), GetHandle(), GetIdentity(),
      completed.GetText().c_str());
  completed.MarkHandled();
  Close();
  return false;
}

ErrInfo TcpSock::OnTcpConnectCompleted() {
  // The locked reference keeps the owner alive through the call, even if OnConnect closes the
  // socket and so resets _params.Owner.
  if (std::shared_ptr<ITcpSockManager> owner = _params.Owner.lock()) owner->OnConnect(this);
  return ERR_INFO("Network::TcpSock::OnTcpConnectCompleted");
}

bool TcpSock::OnReadEvent() { return ReadTurn(); }

// Reads until the socket would block, ends or has used up its turn, and returns false only when
// _readReady is off. The limit is checked before each Recv, so the last read may pass it: with a
// limit of 100 bytes and a buffer of 40, three reads deliver 120 bytes before the turn ends.
bool TcpSock::ReadTurn() {
  if (!_readReady) return false;
  // Once the peer's close has come, the end of the reading, however it ends, is that close.
  const bool reportEnd = !_closePending;
  INetManagerImpl* loop = GetLoop();
  const std::wstring& name = GetLoopName();
  // With a RecvSize of 0, Recv would ask for no bytes and its answer of 0 would look like the
  // peer's shutdown, so at least one byte is requested.
  const size_t size = std::max<uint32_t>(_params.RecvSize, 1);
  if (_receiveBuffer.size() != size) _receiveBuffer.resize(size);
  const int64_t start = StatNow();
  size_t turnBytes = 0;
  bool turnOwed = false;
  // The owner may close the socket from OnDataReceived, so the handle is checked before each read.
  while (IsHandleValid()) {
    if (turnBytes >= kStreamBytesPerTurn) {
      turnOwed = true;
      break;
    }
    const ssize_t received = GetSocket().Recv(_receiveBuffer.data(), size);
    if (received < 0) {
      const uint32_t code = platform::GetLastError();
      if (code == platform::kSocketErrorWouldBlock) {
        // The socket is drained. ReadTurn returns at once from now on, until a READ or CLOSE event
        // turns the flag on again.
        _readReady = false;
        Log(4, L"%ls: TCP socket %d (%08X): receive nothing; errno == EWOULDBLOCK", name.c_str(), GetHandle(),
            GetIdentity());
        break;
      }
      // With a close pending, the error only ends the loop; OnCloseEvent below gives the owner its
      // single notice.
      if (!reportEnd) break;
      uint64_t leftOut = 0;
      // The log level is asked first, so that Admit is not called for a line the log would not
      // take.
      if (LogTakes(GetDebugLog(), 0) && _receiveErrorsLine->Admit(leftOut)) {
        _receiveErrorsLine->Write(
            GetDebugLog(), 0,
            FormatWString(L"%ls: TCP socket %d (%08X): receive error : errno == %d (%ls)", name.c_str(), GetHandle(),
                          GetIdentity(), static_cast<int>(code), FormatSystemError(code).c_str()),
            leftOut);
      }
      Log(4, L"%ls: TCP socket %d (%08X): read error; errno == %d", name.c_str(), GetHandle(), GetIdentity(),
          static_cast<int>(code));
      ErrInfo error = ERR_INFO("Network::TcpSock::OnReadEvent");
      error.SetText(L"TCP socket disconnected; read error detected").MarkHandled();
      LockedNotifyOwnerClose(std::move(error));
      Close();
      break;
    }
    Log(4, L"%ls: TCP socket %d (%08X): receive %d bytes", name.c_str(), GetHandle(), GetIdentity(),
        static_cast<int>(received));
    // Zero bytes mean that the peer has shut down its sending side. The connection is not kept
    // half open: Close also discards what is still queued for sending.
    if (received == 0) {
      if (!reportEnd) break;
      ErrInfo end = ERR_INFO("Network::TcpSock::OnReadEvent");
      end.SetText(L"TCP socket disconnected; read shutdown detected").MarkHandled();
      LockedNotifyOwnerClose(std::move(end));
      Close();
      break;
    }
    // A failure here is only logged, through the dropped error.
    (void)ProcessInboundData(_receiveBuffer.data(), static_cast<size_t>(received));
    loop->AddIoStat(IoStatCounter::TcpRecvBytes, static_cast<uint64_t>(received));
    turnBytes += static_cast<size_t>(received);
  }
  // The interval covers the whole turn, including the owner's callbacks made within it.
  loop->AddStatInterval(NetStats::TcpRecv, start, StatNow());
  // Whoever closed the handle has dealt with the end already, so no second close notice and no
  // further turn may follow.
  if (!IsHandleValid()) return true;
  if (turnOwed) {
    // The rest waits for the next pass, which the other sockets of the loop have their turn in.
    loop->OweTurn(*this);
  } else if (!reportEnd) {
    // The pending close is delivered once the data has run out, whether the last read would have
    // blocked, returned 0 or failed.
    OnCloseEvent();
  }
  return true;
}

ErrInfo TcpSock::ProcessInboundData(const uint8_t* data, size_t size) {
  ErrInfo result = ERR_INFO("Network::TcpSock::ProcessInboundData");
  std::shared_ptr<ITcpSockManager> owner = _params.Owner.lock();
  if (!owner) {
    Log(4, L"%ls: TCP socket %d (%08X): SockManager is not initialized; can't call OnDataReceived()",
        GetLoopName().c_str(), GetHandle(), GetIdentity());
    // The bytes are dropped, but the connection stays open and ReadTurn goes on reading.
    return result.SetText(L"SockManager is not initialized; can't call OnDataReceived()");
  }
  Log(4, L"%ls: TCP socket %d (%08X): callback OnDataReceived()", GetLoopName().c_str(), GetHandle(), GetIdentity());
  INetManagerImpl* loop = GetLoop();
  if (loop->IsPostProcessOn()) {
    // The job outlives the receive buffer: it takes a copy.
    SharedPacketPtr packet = Packet::Create(size);
    packet->Append(data, size);
    loop->PostCallbackJob(std::make_shared<CallbackJob>(owner, weak_from_this(), std::move(packet)));
  } else {
    const int64_t start = StatNow();
    // From ReadTurn, data points into _receiveBuffer, which the next Recv overwrites, so the owner
    // must copy what it wants to keep.
    owner->OnDataReceived(this, data, size);
    loop->AddStatInterval(NetStats::TcpRecvCallback, start, StatNow());
  }
  return result;
}

// A plain connection has nothing to prepare before a write and no session to start, so this and
// StartSecureSession succeed at once.
ErrInfo TcpSock::PreprocessOutboundData() { return ERR_INFO("Network::TcpSock::PreprocessOutboundData"); }

bool TcpSock::StartSecureSession() { return true; }

// A refusal puts its text into result and marks it handled. The handle is checked before the
// state, so a closed socket is reported as not open rather than as not connected.
bool TcpSock::CanSend(ErrInfo& result, TcpSockState state) const {
  if (!IsHandleValid()) {
    LogRefusedSend(L"%ls: TCP socket: %d (%08X) : send failure; socket is not open", GetLoopName().c_str(), -1,
                   GetIdentity());
    result.SetText(L"TCP send failure : Socket is not open").MarkHandled();
    return false;
  }
  if (state != TcpSockState::Connected) {
    LogRefusedSend(L"%ls: TCP socket: %d (%08X) : send failure; socket is not connected yet", GetLoopName().c_str(),
                   GetHandle(), GetIdentity());
    result.SetText(L"TCP send failure : Socket is not connected yet").MarkHandled();
    return false;
  }
  return true;
}

// Only queues the packet; the write itself is left to the loop. A null packet on a connected
// socket is skipped and still gives success.
ErrInfo TcpSock::Send(SharedPacketPtr packet) {
  ErrInfo result = ERR_INFO("Network::TcpSock::Send");
  if (!CanSend(result, _state.load()) || !packet) return result;
  _sendQueue.PushBack(std::move(packet));
  GetLoop()->RequestWrite(*this);
  return result;
}

// Each entry is checked before the first is queued, so a null in the middle means that none of the
// packets is sent.
ErrInfo TcpSock::Send(const SharedPacketPtr* packets, size_t count) {
  ErrInfo result = ERR_INFO("Network::TcpSock::Send");
  if (!CanSend(result, GetState())) return result;
  for (size_t i = 0; i < count; ++i) {
    // A null entry would read as the end of the queue.
    if (!packets[i]) return result.SetText(L"TCP send failure : empty packet").MarkHandled();
  }
  _sendQueue.PushBackRange(packets, count);
  GetLoop()->RequestWrite(*this);
  return result;
}

// Copies the data into packets of at most SendChunk bytes, so the caller may reuse its memory on
// return. With a SendChunk of 1000, 2500 bytes become packets of 1000, 1000 and 500. If a chunk is
// refused, the earlier ones stay queued. A size of 0 succeeds even on a closed socket.
ErrInfo TcpSock::Send(const void* data, size_t size) {
  if (size == 0) return ERR_INFO("Network::TcpSock::Send");
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A chunk of 0 would keep offset at 0 and the loop would not end.
  const size_t chunk = std::max<uint32_t>(_params.SendChunk, 1);
  for (size_t offset = 0; offset < size; offset += chunk) {
    const size_t length = std::min(chunk, size - offset);
    SharedPacketPtr packet = Packet::Create(length);
    packet->Append(bytes + offset, length);
    // The qualified name bypasses an override in a derived class, so the chunks go straight into
    // this class's queue.
    ErrInfo result = TcpSock::Send(std::move(packet));
    if (!result.IsOk()) return result;
  }
  return ERR_INFO("Network::TcpSock::Send");
}

// A negative result means failure, with the error in code; on success code is left untouched.
ssize_t TcpSock::WriteSocket(const uint8_t* data, size_t size, uint32_t& code) {
  const int64_t start = StatNow();
  const ssize_t sent = GetSocket().Send(data, size);
  CountSend(start, sent, code);
  if (sent >= 0) LogSent(size);
  return sent;
}

// Does not log, since one write may cover several packets; SendQueueFront logs them packet by
// packet.
ssize_t TcpSock::WriteSocket(const iovec* parts, size_t count, uint32_t& code) {
  const int64_t start = StatNow();
  const ssize_t sent = GetSocket().SendParts(parts, count);
  CountSend(start, sent, code);
  return sent;
}

// The time of a failed send is counted too, its bytes are not.
void TcpSock::CountSend(int64_t start, ssize_t sent, uint32_t& code) {
  INetManagerImpl* loop = GetLoop();
  loop->AddStatInterval(NetStats::TcpSend, start, StatNow());
  if (sent < 0) {
    code = platform::GetLastError();
    return;
  }
  loop->AddIoStat(IoStatCounter::TcpSendBytes, static_cast<uint64_t>(sent));
}

void TcpSock::LogSent(size_t bytes) {
  Log(4, L"%ls: TCP socket %d (%08X): send %d bytes", GetLoopName().c_str(), GetHandle(), GetIdentity(),
      static_cast<int>(bytes));
}

// PeekFront leaves the packets in the queue, and only those the system took whole are dropped at
// the end, so a blocked or partial write loses nothing.
TcpSock::SendStep TcpSock::SendQueueFront(uint32_t& code) {
  static_assert(kSendBatch <= platform::Socket::kMaxSendParts);
  // The packets at the front leave in one write: a frame queued as its header and its payload
  // goes out as one segment, as it does through the TLS socket's record, instead of one segment
  // for each packet (TCP_NODELAY sends each write at once).
  SharedPacketPtr batch[kSendBatch];
  const size_t count = _sendQueue.PeekFront(batch, kSendBatch);
  if (count == 0) return SendStep::Empty;
  iovec parts[kSendBatch];
  for (size_t i = 0; i < count; ++i) {
    // A stream write takes bytes in order, so only the first packet can have been sent in part
    // before.
    const size_t skip = i == 0 ? _sentOffset : 0;
    parts[i].iov_base = batch[i]->GetData() + skip;
    parts[i].iov_len = batch[i]->GetSize() - skip;
  }
  const ssize_t sent = WriteSocket(parts, count, code);
  if (sent < 0) {
    // Would block: the queue stays as it is, for the next WRITE event.
    if (code == platform::kSocketErrorWouldBlock) return SendStep::Blocked;
    _sentOffset = 0;
    return SendStep::Failed;
  }
  // The packets the system took whole leave; the rest of one it took in part goes next, from
  // where this send stopped (the caller's packet stays as it was).
  size_t taken = static_cast<size_t>(sent);
  // For packets of 10 and 100 bytes and a write of 50, the first is whole and leaves taken at 40;
  // the second is not, so whole ends at 1 and the next write starts at byte 40 of the second
  // packet.
  size_t whole = 0;
  for (; whole < count && taken >= parts[whole].iov_len; ++whole) {
    taken -= parts[whole].iov_len;
    LogSent(parts[whole].iov_len);
  }
  // Bytes are left over only when the loop stopped before count, so parts[whole] exists.
  if (taken != 0) LogSent(parts[whole].iov_len);
  // If the first packet is still unfinished, its part began at the old offset and the new bytes
  // add to it: 40 sent before and 25 now give 65. Otherwise taken already counts from the start of
  // the new front packet.
  _sentOffset = whole == 0 ? _sentOffset + taken : taken;
  // The count refers to the packets PeekFront returned, so nothing else may remove from the front
  // in between; appending at the back does no harm.
  _sendQueue.DropFront(whole);
  return SendStep::Sent;
}

// Tries a direct write and copies only the unsent rest into the queue: if 60 of 100 bytes are
// taken, the last 40 are queued.
ErrInfo TcpSock::SendNowOrQueue(const uint8_t* data, size_t size) {
  ErrInfo result = ERR_INFO("Network::TcpSock::SendNowOrQueue");
  if (!CanSend(result, _state.load())) return result;
  // Packets already waiting must leave first, or the new bytes would overtake them in the stream.
  if (_writeReady && _sendQueue.Size() == 0) {
    uint32_t code = 0;
    const ssize_t sent = WriteSocket(data, size, code);
    // A send that would block or fails leaves the bytes to the queue, whose write reports it.
    if (sent > 0) {
      data += sent;
      size -= static_cast<size_t>(sent);
    }
  }
  if (size == 0) return result;
  SharedPacketPtr packet = Packet::Create(size);
  packet->Append(data, size);
  return TcpSock::Send(std::move(packet));
}

// Writes on after a partial send, so it ends only with Empty, Blocked or Failed; code has a
// meaning for the last two.
TcpSock::SendStep TcpSock::SendQueue(uint32_t& code) {
  SendStep step = SendStep::Sent;
  while (step == SendStep::Sent) step = SendQueueFront(code);
  return step;
}

bool TcpSock::OnWriteEvent() {
  if (!_writeReady) return false;
  uint32_t code = 0;
  switch (SendQueue(code)) {
    case SendStep::Blocked:
      GetLoop()->NotifyWriteBlocked(*this);
      // Stays off until the next WRITE event, so passes in between do not try a socket that has no
      // room.
      _writeReady = false;
      return true;
    case SendStep::Failed: {
      ErrInfo error = ERR_INFO("Network::TcpSock::OnWriteEvent");
      error.SetSystemError(code, L"Can't send TCP data");
      LockedNotifyOwnerError(std::move(error));
      Close();
      return false;
    }
    // The queue is empty and _writeReady stays on, so the next packet can leave without waiting
    // for a WRITE event.
    default:
      return true;
  }
}

// True only when the whole queue has left. A blocked or failed write gives false, without a notice
// to the owner, a close or a change of _writeReady.
bool TcpSock::SendQueuedNow() {
  uint32_t code = 0;
  return SendQueue(code) == SendStep::Empty;
}

bool TcpSock::OnCloseEvent() {
  ErrInfo closed = ERR_INFO("Network::TcpSock::OnCloseEvent");
  closed.SetText(L"TCP socket disconnected").MarkHandled();
  LockedNotifyOwnerClose(std::move(closed));
  Close();
  return true;
}

// Sends no notice itself: a caller that wants the owner told must do so first, because the
// reference is dropped here. Unsent packets are discarded. It may be called again on a closed
// socket, as the destructor does.
void TcpSock::Close() {
  Log(2, L"%ls: TCP socket %d (%08X): Close() invoked; state = Disconnected", GetLoopName().c_str(), GetHandle(),
      GetIdentity());
  TimedLockGuard guard(GetMutex(), L"CloseTCP");
  _state.store(TcpSockState::Disconnected);
  _sendQueue.Clear();
  _sentOffset = 0;
  _closePending = false;
  _params.Owner.reset();
  CloseSocketHandle();
}

// Without an owner, as after Close, the error is dropped; NotifyOwnerClose behaves the same way.
void TcpSock::NotifyOwnerError(ErrInfo error) {
  if (std::shared_ptr<ITcpSockManager> owner = _params.Owner.lock()) owner->OnError(this, std::move(error));
}

void TcpSock::NotifyOwnerClose(ErrInfo error) {
  if (std::shared_ptr<ITcpSockManager> owner = _params.Owner.lock()) owner->OnClose(this, std::move(error));
}

// The references are weak, so a waiting job keeps neither the owner nor the connection alive; only
// the packet is held.
TcpSock::CallbackJob::CallbackJob(std::weak_ptr<ITcpSockManager> owner, std::weak_ptr<TcpSock> socket,
                                  SharedPacketPtr packet)
    : ICallbackJob(kSocketKindTcp), _owner(std::move(owner)), _socket(std::move(socket)), _packet(std::move(packet)) {}

void TcpSock::CallbackJob::Run() {
  std::shared_ptr<ITcpSockManager> owner = _owner.lock();
  std::shared_ptr<TcpSock> socket = _socket.lock();
  if (!owner || !socket) return;
  // The lock keeps another thread from closing the socket between the check and the end of the
  // callback. Data still waiting when the socket closes is dropped.
  TimedLockGuard guard(socket->GetMutex());
  if (socket->IsHandleValid()) owner->OnDataReceived(socket.get(), _packet->GetData(), _packet->GetSize());
}

}  // namespace Network
