#include "net/tls/tcp_secure_sock.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/threads/timed_lock_guard.h"
#include "net/loop/net_manager_impl_interface.h"

namespace Network {
namespace {

constexpr uint32_t kHandshakeTimeoutMs = 3000;
const ErrData kRingFull{0, ErrInfo::kKindText, L"TCP send failure : the TLS send ring is full", {}};
// A sender waiting for room in the ring is woken when the service thread takes a packet or the
// ring is cleared at a close; it looks again after this long in case the socket closed otherwise.
constexpr std::chrono::milliseconds kRoomRecheck{100};
// The piece in which the session's output is moved to the socket.
constexpr size_t kOutputPiece = 8192;
// The most plaintext one TLS record carries.
constexpr size_t kMaxRecordPlaintext = 16384;

}  // namespace

std::shared_ptr<TcpSecureSock> TcpSecureSock::Create(INetManagerImpl* loop) {
  return std::make_shared<TcpSecureSock>(loop);
}

TcpSecureSock::TcpSecureSock(INetManagerImpl* loop)
    : TcpSock(loop), _session(*this, loop, GetDebugLog(), IsLoggingOn()) {
  _session.AssignRole(TlsSessionRole::Client);
}

TcpSecureSock::TcpSecureSock(INetManagerImpl* loop, platform::Socket accepted, const TcpSockParams& params)
    : TcpSock(loop, std::move(accepted), params), _session(*this, loop, GetDebugLog(), IsLoggingOn()) {
  _session.AssignRole(TlsSessionRole::Server);
}

TcpSecureSock::~TcpSecureSock() {
  Close();
  Log(2, L"%ls: TCP secure socket destroyed (%08X)", GetLoopName().c_str(), GetIdentity());
}

TcpSockState TcpSecureSock::GetState() const {
  if (!IsHandleValid()) return TcpSockState::Disconnected;
  const TcpSockState tcp = GetStateField();
  if (tcp == TcpSockState::Connected && _session.GetState() != TlsSessionState::Established &&
      _session.GetState() != TlsSessionState::Failed) {
    return TcpSockState::Connecting;
  }
  return tcp;
}

size_t TcpSecureSock::GetSendQueueLength() const { return TcpSock::GetSendQueueLength() + _ring.Size(); }

size_t TcpSecureSock::GetSendQueueBytes() const { return TcpSock::GetSendQueueBytes() + _ring.Bytes(); }

bool TcpSecureSock::HasDataToSend() const { return TcpSock::HasDataToSend() || (IsEstablished() && _ring.Size() != 0); }

bool TcpSecureSock::HandshakeStart(const std::wstring& peer) {
  if (_session.GetState() != TlsSessionState::None) return false;
  const TcpSockParams params = GetParams();
  _session.SetPeer(peer, params.HostName.empty() ? params.RemoteAddr.AddressToString() : params.HostName);
  _session.SetState(TlsSessionState::Handshaking);
  ErrInfo created = _session.CreateSSL();
  if (!created.IsOk()) {
    Log(0, L"%ls: TCP secure socket %d (%08X): OpenSSL session can't be created; Error [%ls]; sstate = Disconnected",
        GetLoopName().c_str(), GetHandle(), GetIdentity(), created.GetErrorText().c_str());
    FailSession(created.GetErrorText(), L"");
    created.MarkHandled();
    return false;
  }
  GetLoop()->SetTlsTimeout(*this, kHandshakeTimeoutMs);
  if (_session.GetRole() == TlsSessionRole::Server) return true;
  return DoHandshake() != HandshakeStep::Failed;
}

ErrInfo TcpSecureSock::OnTcpConnectCompleted() {
  ErrInfo result = ERR_INFO("Network::TcpSecureSock::OnTcpConnectCompleted");
  const std::wstring remote = GetParams().RemoteAddr.ToString();
  if (HandshakeStart(remote)) return result;
  _session.LogOpenSslErrors(L"HandshakeStart");
  Close();
  return result.SetText(
      FormatWString(L"%ls: TCPSecure socket %d (%08X) start SSL/TLS handshaking has failed : host = \"%ls\"",
                    GetLoopName().c_str(), GetHandle(), GetIdentity(), remote.c_str()));
}

bool TcpSecureSock::StartSecureSession() {
  // Called by the listening socket's thread while this socket may already be served by its own.
  TimedLockGuard guard(GetMutex(), L"StartSecureSession");
  return HandshakeStart(GetParams().RemoteAddr.ToString());
}

TcpSecureSock::HandshakeStep TcpSecureSock::DoHandshake() {
  const TlsIo io = _session.Handshake();
  // What the step wrote for the peer goes out whatever came of it: the first flight, the last
  // Finished, or an alert that tells the peer why.
  const bool flushed = FlushSessionOutput();
  if (!IsHandleValid()) return HandshakeStep::Failed;
  switch (io) {
    case TlsIo::Done:
      if (!flushed) break;
      if (_session.IsHandshakeFinished() && _session.GetState() == TlsSessionState::Handshaking) {
        return OnHandshakeCompleted() ? HandshakeStep::Done : HandshakeStep::Failed;
      }
      return HandshakeStep::Done;
    case TlsIo::WantMore:
      if (flushed && _session.IsOutputDrained()) return HandshakeStep::Pending;
      break;
    case TlsIo::PeerClosed:
    case TlsIo::Failed:
      break;
  }
  if (_session.GetState() == TlsSessionState::Handshaking) {
    FailSession(L"Hanshake failed", flushed ? _session.TakeFailureReason() : L"the handshake could not be sent");
  }
  return HandshakeStep::Failed;
}

bool TcpSecureSock::OnHandshakeCompleted() {
  _session.SetState(TlsSessionState::Established);
  GetLoop()->ClearTlsTimeout(*this);
  if (_session.GetRole() == TlsSessionRole::Client) {
    if (std::shared_ptr<ITcpSockManager> owner = GetParams().Owner.lock()) owner->OnConnect(this);
    return true;
  }
  if (std::function<bool()> completion = TakeAcceptCompletion()) {
    if (completion()) {
      Log(2, L"%ls: Incoming TCP connection socket %d (%08X) added OK", GetLoopName().c_str(), GetHandle(),
          GetIdentity());
      return true;
    }
    Close();
    return false;
  }
  Log(0,
      L"%ls: Incoming TCP connection socket %d (%08X) - TLS handshake completed but Json manager callback is missing",
      GetLoopName().c_str(), GetHandle(), GetIdentity());
  Close();
  return false;
}

void TcpSecureSock::FailSession(const std::wstring& text, const std::wstring& reason) {
  TimedLockGuard guard(GetMutex(), L"FailSession");
  const std::wstring full = reason.empty() ? text : text + L": " + reason;
  const std::wstring line = _session.Error(full, -1);
  // Held across both reports: an owner that closes the socket from OnClose still gets OnError.
  const std::shared_ptr<ITcpSockManager> owner = GetParams().Owner.lock();
  if (owner) {
    ErrInfo closed = ERR_INFO("Network::TcpSecureSock::FailSession");
    closed.SetText(line).MarkHandled();
    owner->OnClose(this, std::move(closed));
    ErrInfo error = ERR_INFO("Network::TcpSecureSock::FailSession");
    error.SetText(full);
    owner->OnError(this, std::move(error));
  }
  Close();
}

bool TcpSecureSock::FlushSessionOutput() {
  if (_outputPiece.size() != kOutputPiece) _outputPiece.resize(kOutputPiece);
  while (_session.PendingOutput() != 0) {
    const size_t taken = _session.ReadOutput(_outputPiece.data(), _outputPiece.size());
    if (taken == 0) break;
    ErrInfo sent = SendNowOrQueue(_outputPiece.data(), taken);
    if (!sent.IsOk()) return false;
  }
  return true;
}

ErrInfo TcpSecureSock::ProcessInboundData(const uint8_t* data, size_t size) {
  ErrInfo result = ERR_INFO("Network::TcpSecureSock::ProcessInboundData");
  if (data == nullptr || size == 0) return result.SetText(L"Trying to process empty packet");
  const size_t receiveSize = std::max<uint32_t>(Params().RecvSize, 1);
  while (size != 0) {
    const int taken = _session.WriteInput(data, size);
    if (taken < 1) return result.SetText(L"Unrecoverable bio write failure");
    data += taken;
    size -= static_cast<size_t>(taken);
    if (!_session.IsHandshakeFinished()) {
      const HandshakeStep step = DoHandshake();
      if (step == HandshakeStep::Failed) return result.SetText(L"SSL/TLS handshake failed").MarkHandled();
      if (step == HandshakeStep::Pending) continue;
    }
    // Everything these bytes complete is decrypted and delivered in this call: no plaintext stays
    // in the session for later, so a read turn that stops at its bound (net/socket/fair_turns.h)
    // leaves unread bytes only in the socket, and at most a record's beginning in the session,
    // which waits for those bytes.
    // The buffer holds two reads. When the next one would not fit, what is decrypted goes to the
    // owner first, so the buffer keeps the size of its first use however much one chunk
    // completes (a burst of large records, or records piled up while the loop was held).
    if (_decrypted.size() < 2 * receiveSize) _decrypted.resize(2 * receiveSize);
    TlsIo io = TlsIo::Done;
    while (io == TlsIo::Done && IsHandleValid()) {
      if (_decrypted.size() - _decryptedSize < receiveSize) {
        DeliverDecrypted();
        if (!IsHandleValid()) break;
      }
      size_t received = 0;
      io = _session.Read(_decrypted.data() + _decryptedSize, receiveSize, received);
      if (io != TlsIo::Done) break;
      _decryptedSize += received;
    }
    if (!IsHandleValid() || !_session.HasSSL()) {
      _decryptedSize = 0;
      return result;
    }
    if (io == TlsIo::WantMore && !FlushSessionOutput()) {
      return result.SetText(L"ProcessReceivedBytes failed with SSL").MarkHandled();
    }
    if (io == TlsIo::PeerClosed || io == TlsIo::Failed) {
      // What was decrypted before the end still reaches the owner, then the end itself.
      DeliverDecrypted();
      if (!IsHandleValid()) return result;
      if (io == TlsIo::PeerClosed) {
        FlushSessionOutput();
        ErrInfo closed = ERR_INFO("Network::TcpSecureSock::ProcessInboundData");
        closed.SetText(L"TLS session closed by peer").MarkHandled();
        LockedNotifyOwnerClose(std::move(closed));
        Close();
        return result;
      }
      FailSession(L"ProcessReceivedBytes failed with SSL", _session.TakeFailureReason());
      return result.SetText(L"ProcessReceivedBytes failed with SSL").MarkHandled();
    }
  }
  DeliverDecrypted();
  return result;
}

void TcpSecureSock::DeliverDecrypted() {
  const size_t size = std::exchange(_decryptedSize, 0);
  if (size == 0 || !IsHandleValid()) return;
  // The owner's own failure to take it is only logged, through the dropped error.
  (void)TcpSock::ProcessInboundData(_decrypted.data(), size);
}

ErrInfo TcpSecureSock::PreprocessOutboundData() {
  TimedLockGuard guard(GetMutex(), L"PreprocessOutboundData");
  ErrInfo result = ERR_INFO("Network::TcpSecureSock::PreprocessOutboundData");
  if (!IsEstablished()) return result;
  if (const wchar_t* failure = EncryptRing()) {
    // A packet that cannot be encrypted would leave a hole in the stream: the link ends.
    if (IsHandleValid()) FailSession(failure, _session.TakeFailureReason());
    return result.SetText(failure);
  }
  return result;
}

const wchar_t* TcpSecureSock::EncryptRing() {
  _gathered.clear();
  _gathered.reserve(kMaxRecordPlaintext);
  while (SharedPacketPtr packet = _ring.TryPop()) {
    const size_t size = packet->GetSize();
    if (_gathered.size() + size > kMaxRecordPlaintext && !_gathered.empty()) {
      if (const wchar_t* failure = EncryptAll(_gathered.data(), _gathered.size())) return failure;
      _gathered.clear();
    }
    if (size > kMaxRecordPlaintext) {
      if (const wchar_t* failure = EncryptAll(packet->GetData(), size)) return failure;
    } else {
      _gathered.insert(_gathered.end(), packet->GetData(), packet->GetData() + size);
    }
  }
  return EncryptAll(_gathered.data(), _gathered.size());
}

const wchar_t* TcpSecureSock::EncryptAll(const uint8_t* data, size_t size) {
  while (size != 0) {
    size_t accepted = 0;
    const bool written = WritePlaintext(data, size, accepted);
    if (!written || accepted == 0) {
      return written ? L"SSL_write couldn't accept data" : L"SSL failed to encrypt and write";
    }
    data += accepted;
    size -= accepted;
  }
  return nullptr;
}

void TcpSecureSock::SendCloseNotify() {
  // Only when everything the owner sent has left: a close_notify behind lost data would tell
  // the peer the stream ended whole. The peer's own close_notify is not waited for.
  if (EncryptRing() != nullptr || !SendQueuedNow() || !_session.Shutdown()) return;
  if (FlushSessionOutput() && SendQueuedNow()) {
    Log(2, L"%ls: TCP secure socket %d (%08X): close_notify sent", GetLoopName().c_str(), GetHandle(), GetIdentity());
  }
}

bool TcpSecureSock::WritePlaintext(const uint8_t* data, size_t size, size_t& accepted) {
  accepted = 0;
  if (!_session.HasSSL()) return false;
  const TlsIo io = _session.Write(data, size, accepted);
  if (io == TlsIo::PeerClosed || io == TlsIo::Failed) return false;
  if (!FlushSessionOutput()) return false;
  return _session.IsOutputDrained();
}

ErrInfo TcpSecureSock::CheckCanSend() const {
  ErrInfo result = ERR_INFO("Network::TcpSecureSock::Send");
  if (!IsHandleValid()) {
    LogRefusedSend(L"%ls: TCP secure socket: %d (%08X) : send failure; socket is not open", GetLoopName().c_str(), -1,
                   GetIdentity());
    return result.SetText(L"TCP send failure : Socket is not open").MarkHandled();
  }
  if (GetStateField() != TcpSockState::Connected || !IsEstablished()) {
    LogRefusedSend(L"%ls: TCP secure socket: %d (%08X) : send failure; socket is not connected yet",
                   GetLoopName().c_str(), GetHandle(), GetIdentity());
    return result.SetText(L"TCP send failure : Socket is not connected or SSL/TLS handshake is not completed yet")
        .MarkHandled();
  }
  return result;
}

ErrInfo TcpSecureSock::Send(SharedPacketPtr packet) { return Send(&packet, 1); }

ErrInfo TcpSecureSock::Send(const SharedPacketPtr* packets, size_t count) { return Enqueue(packets, count, true); }

ErrInfo TcpSecureSock::SendOrDrop(const SharedPacketPtr* packets, size_t count) {
  return Enqueue(packets, count, false);
}

ErrInfo TcpSecureSock::Enqueue(const SharedPacketPtr* packets, size_t count, bool waitForRoom) {
  ErrInfo result = CheckCanSend();
  if (!result.IsOk() || count == 0) return result;
  for (size_t i = 0; i < count; ++i) {
    if (!packets[i]) return result.SetText(L"TCP send failure : empty packet").MarkHandled();
  }
  if (count > PacketRing::kCapacity) {
    return result.SetText(L"TCP send failure : more packets than the TLS send ring holds").MarkHandled();
  }
  INetManagerImpl* loop = GetLoop();
  while (!_ring.TryPushAll(packets, count)) {
    // Audio that cannot go now is worth nothing later: a real-time sender's packets are dropped
    // and counted, the refusal made from a constant so that a ring that stays full costs no
    // allocation per packet. Only the loop's threads empty the ring: one of them waiting for
    // room would wait forever.
    if (!waitForRoom || loop->IsOwnThread()) {
      _ringDrops.fetch_add(count, std::memory_order_relaxed);
      return result.SetConstant(kRingFull).MarkHandled();
    }
    // Closed while waiting: the packets are not sent, which the caller hears.
    if (!IsHandleValid()) return CheckCanSend();
    _ring.WaitForRoom(count, kRoomRecheck);
  }
  loop->RequestWrite(*this);
  return result;
}

ErrInfo TcpSecureSock::Send(const void* data, size_t size) {
  ErrInfo result = ERR_INFO("Network::TcpSecureSock::Send");
  if (_session.GetState() == TlsSessionState::None) {
    return result.SetText(L"Secure socket can't send data - SSL/TLS session is not initialized").MarkHandled();
  }
  if (!IsEstablished()) {
    return result.SetText(L"Secure socket can't send data - SSL/TLS handshake is not completed.").MarkHandled();
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t chunk = std::max<uint32_t>(GetParams().SendChunk, 1);
  for (size_t offset = 0; offset < size; offset += chunk) {
    const size_t length = std::min(chunk, size - offset);
    SharedPacketPtr packet = Packet::Create(length);
    packet->Append(bytes + offset, length);
    ErrInfo sent = Send(std::move(packet));
    if (!sent.IsOk()) return sent;
  }
  return result;
}

void TcpSecureSock::Close() {
  Log(2, L"%ls: TCP secure socket %d (%08X): Close() invoked; state = Disconnected", GetLoopName().c_str(), GetHandle(),
      GetIdentity());
  TimedLockGuard guard(GetMutex(), L"CloseTCPSecure");
  if (IsHandleValid() && IsEstablished()) SendCloseNotify();
  _ring.Clear();
  _decryptedSize = 0;
  _session.Reset();
  TcpSock::Close();
}

void TcpSecureSock::OnTlsTimeout() {
  Log(2,
      L"%ls: TCP secure socket %d (%08X): Close() invoked after handshake timeout (3 sec) has expired; state = "
      L"Disconnected",
      GetLoopName().c_str(), GetHandle(), GetIdentity());
  Close();
}

}  // namespace Network
