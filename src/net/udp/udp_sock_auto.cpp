/*
 * Forwards the UDP socket calls to an inner socket that exists only while open, and retries a
 * failed open from another thread. Open makes the first attempt; if that fails, it sets the
 * re-open flag and leaves the object with the opener, which calls TryOpen until that returns true.
 * Close clears the flag and takes the inner socket out, which ends either state. The mutex guards
 * the inner pointer and the flag; sends copy the pointer under it and call the inner socket after
 * releasing it, so a concurrent Close cannot destroy the object under them.
 */
#include "net/udp/udp_sock_auto.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "net/loop/net_manager_interface.h"
#include "net/udp/udp_sock_auto_opener.h"

namespace Network {
namespace {

// Evaluated once, in the constructor: a later change of level or of the enabled logs does not
// reach an existing socket.
bool LoggingSwitch(const std::shared_ptr<IDebugLog>& log) {
  return log && log->GetLoggingLevel() >= 2 && (log->IsLogEnabled(L"NetManager") || log->IsLogEnabled(L"UdpSockAuto"));
}

// Keeps the low 32 bits of the address, enough to tell log lines apart but not a unique key:
// 0x00007F1234567890 prints as 34567890.
uint32_t Identity(const void* object) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)); }

// The failure of every datagram while the socket retries its open, made once (see SetError).
const ErrData kNotOpened{0, ErrInfo::kKindText, L"Send() - socket not opened", {}};

}  // namespace

std::shared_ptr<IUdpSock> UdpSockAuto::Create(INetManager& loop) { return std::make_shared<UdpSockAuto>(loop); }

// The initialisers depend on the members' order in the class: the log before the switch that
// queries it, and the prefix before the two error states named from it.
UdpSockAuto::UdpSockAuto(INetManager& loop)
    : _loop(loop),
      _debugLog(GetEnvironmentDebugLog()),
      _logging(LoggingSwitch(_debugLog)),
      _prefix(FormatWString(L"UdpSockAuto(%08X): ", Identity(this))),
      _sendErrors(_prefix + L"SendErrState"),
      _openErrors(_prefix + L"OpenErrState") {
  Log(_prefix + L"Socket created");
}

UdpSockAuto::~UdpSockAuto() {
  Close();
  Log(_prefix + L"Socket destroyed");
}

void UdpSockAuto::Log(const std::wstring& text) const {
  if (_logging && _debugLog) _debugLog->WriteAlways(text);
}

INetManager* UdpSockAuto::GetNetManager() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _inner ? _inner->GetNetManager() : &_loop;
}

// The raw pointer holds no reference, so it is good only as long as something else keeps the inner
// socket alive.
IUdpSock* UdpSockAuto::GetActiveSock() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _inner.get();
}

uint64_t UdpSockAuto::GetDroppedReceives() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _inner ? _inner->GetDroppedReceives() : 0;
}

// Both callers hold the mutex and have the open record stored by then. Each attempt gets a new
// socket from the loop, so nothing of a failed attempt carries over into the next.
std::shared_ptr<IUdpSock> UdpSockAuto::OpenInner(ErrInfo& result) {
  std::shared_ptr<IUdpSock> socket = _loop.CreateUdpSock();
  result = socket->Open(_params);
  _openErrors.SetState(result);
  return result.IsOk() ? socket : nullptr;
}

ErrInfo UdpSockAuto::Open(const UdpSockOpenParams& params) {
  ErrInfo result = ERR_INFO("Network::UdpSockAuto::Open");
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // A second Open during the retries is refused and leaves them running with the first call's
    // parameters; Close has to come first to change them.
    if (_reopenRequested) return result.SetText(_prefix + L"Open() - Reopen already requested");
    if (_inner) return result.SetText(_prefix + L"Open() - Socket already opened");
    _prefix =
        FormatWString(L"UdpSockAuto(%08X): RecvAddr=\"%ls\": ", Identity(this), params.LocalAddr.ToString().c_str());
    _sendErrors.SetInfo(_prefix + L"SendErrState");
    _openErrors.SetInfo(_prefix + L"OpenErrState");
    _params = params;
    _inner = OpenInner(result);
    if (_inner) {
      Log(_prefix + L"Socket opened");
      return result;
    }
    Log(FormatWString(L"%ls UDP auto socket init auto due to open fault; Error: %ls", _prefix.c_str(),
                      result.GetShortText().c_str()));
    // Set before the hand-over below, because TryOpen takes a cleared flag to mean that nothing is
    // left to do and the opener would then drop the socket.
    _reopenRequested = true;
  }
  // Called after the mutex is released: the opener holds its own mutex while TryOpen takes this
  // one, so the opposite order here could deadlock. If a Close slips in between, the opener's
  // first attempt finds the flag cleared and lets the socket go.
  LeaveWithUdpSockAutoOpener(shared_from_this());
  return result;
}

// Holds the mutex for the whole attempt, so a concurrent Close waits and then finds the finished
// inner socket to close. A failure goes to the open error state and the log only, and leaves the
// flag set for the next pass.
bool UdpSockAuto::TryOpen() {
  std::lock_guard<std::mutex> lock(_mutex);
  // Open already, or closed by its owner since: nothing more to try.
  if (_inner || !_reopenRequested) return true;
  ErrInfo result = ERR_INFO("Network::UdpSockAuto::TryOpen");
  std::shared_ptr<IUdpSock> socket = OpenInner(result);
  Log(FormatWString(L"%ls UDP auto socket re-open attempt done, Result: %ls", _prefix.c_str(),
                    result.GetShortText().c_str()));
  if (!socket) return false;
  _reopenRequested = false;
  _inner = std::move(socket);
  return true;
}

void UdpSockAuto::Close() {
  std::shared_ptr<IUdpSock> inner;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // A socket its owner closed is not opened again behind the owner's back.
    _reopenRequested = false;
    // The move leaves the member null, so a repeated Close, or the destructor's after an explicit
    // one, returns early below.
    inner = std::move(_inner);
  }
  if (!inner) return;
  // Closed outside our mutex: a receiver callback holds the inner socket's mutex when it asks for
  // the active socket, which takes ours.
  inner->Close();
  Log(_prefix + L"Socket closed ");
}

// While no inner socket is open, the address is refused and not remembered: a pending re-open
// still uses the one given to Open.
ErrInfo UdpSockAuto::SetSendAddr(const SockAddr& address) {
  std::shared_ptr<IUdpSock> inner;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    inner = _inner;
    if (!inner) {
      ErrInfo result = ERR_INFO("Network::UdpSockAuto::SetSendAddr");
      return result.SetText(_prefix + L"SetSendAddr() - socket not opened");
    }
    Log(FormatWString(L"%ls UDP auto socket SetSendAddr: SendAddr = \"%ls\"", _prefix.c_str(),
                      address.ToString().c_str()));
    _params.SendAddr = address;
  }
  return inner->SetSendAddr(address);
}

std::shared_ptr<IUdpSock> UdpSockAuto::InnerForSend(ErrInfo& result) {
  std::shared_ptr<IUdpSock> inner;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    inner = _inner;
  }
  if (inner) {
    // The result is still the fresh one from the calling Send, so this state follows only whether
    // an inner socket was there; what the inner send returns goes straight to the caller.
    _sendErrors.SetState(result);
  } else {
    // Every datagram fails while the socket retries its open: counted, described now and then.
    _sendErrors.SetError(result, kNotOpened, [](ErrInfo& error) { error.SetText(kNotOpened.text); });
  }
  return inner;
}

ErrInfo UdpSockAuto::Send(PacketPtr packet, const SockAddr& destination) {
  ErrInfo result = ERR_INFO("Network::UdpSockAuto::Send");
  // The packet is moved only when there is an inner socket; otherwise this by-value parameter
  // releases it on return.
  if (std::shared_ptr<IUdpSock> inner = InnerForSend(result)) return inner->Send(std::move(packet), destination);
  return result;
}

ErrInfo UdpSockAuto::Send(SharedPacketPtr packet, const SockAddr& destination) {
  ErrInfo result = ERR_INFO("Network::UdpSockAuto::Send");
  if (std::shared_ptr<IUdpSock> inner = InnerForSend(result)) return inner->Send(std::move(packet), destination);
  return result;
}

ErrInfo UdpSockAuto::Send(const void* data, size_t length, const SockAddr& destination) {
  ErrInfo result = ERR_INFO("Network::UdpSockAuto::Send");
  if (std::shared_ptr<IUdpSock> inner = InnerForSend(result)) return inner->Send(data, length, destination);
  return result;
}

}  // namespace Network
