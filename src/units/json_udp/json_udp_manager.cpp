/*
 * Turns messages into datagrams and back over one UDP socket. Init stores the parameters, Start
 * opens a socket from them and publishes it under the lock, and Stop takes it out again. An
 * outgoing message passes the filter, is written to a packet and goes out on a copy of the socket
 * reference; an incoming datagram passes the host check, is parsed, logged and handed to the
 * receiver. Refused sends, foreign senders and unreadable datagrams are counted in atomics and
 * logged through a limiter per kind.
 */
#include "units/json_udp/json_udp_manager.h"

#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "net/sender_key.h"

namespace Network {
namespace {

// The MSG lines are the endpoint's most verbose output.
constexpr int kMessageLogLevel = 4;
constexpr uint32_t kLoadWeight = 1000;
constexpr uint32_t kSendQueueLength = 100;
// The lines a peer can cause once per datagram, limited (LogRepeating).
constexpr int kRepeatingLogLevel = 1;

}  // namespace

std::shared_ptr<JsonUdpManager> JsonUdpManager::Create(const ComponentInfo& component, INetManager& loop) {
  return std::make_shared<JsonUdpManager>(component, loop);
}

JsonUdpManager::JsonUdpManager(const ComponentInfo& component, INetManager& loop)
    : _name(component.Name.empty() ? std::wstring(kDefaultName) : component.Name),
      _loop(loop),
      _log(GetEnvironmentDebugLog()) {}

JsonUdpManager::~JsonUdpManager() { Stop(); }

// The atomics are read one after another, so under traffic the figures need not belong to the same
// instant. The lock is for the drop count, which comes from the open socket or, once Stop has
// taken that out, from the saved value.
JsonUdpManagerCounters JsonUdpManager::GetCounters() const {
  JsonUdpManagerCounters counters;
  counters.ForeignSenders = _foreignSenders.load();
  counters.BadMessages = _badMessages.load();
  counters.FailedSends = _failedSends.load();
  std::lock_guard<std::mutex> lock(_mutex);
  counters.DroppedReceives = _socket != nullptr ? _socket->GetDroppedReceives() : _droppedReceivesAtStop;
  return counters;
}

bool JsonUdpManager::IsHeard(const SockAddr& sender) const {
  if (!_params.OnlyFromDefaultHost) return true;
  const SockAddr peer = GetDefaultSendAddr();
  return !peer.IsSet() || peer.GetSockAddrIn().sin_addr.s_addr == sender.GetSockAddrIn().sin_addr.s_addr;
}

// Takes a callable instead of a finished text, so that a line the limiter holds back costs no
// formatting during a flood.
template <class MakeText>
void JsonUdpManager::LogRepeating(SenderRepeatLimiter& lines, const SockAddr& peer, MakeText makeText) {
  uint64_t leftOut = 0;
  RepeatLimiter& line = lines.For(SenderKey(peer));
  if (_log == nullptr || !line.Admit(leftOut)) return;
  line.Write(_log, kRepeatingLogLevel, makeText(), leftOut);
}

ErrInfo JsonUdpManager::Init(const JsonUdpManagerParams& params) {
  Stop();
  _params = params;
  {
    // SetDefaultSendAddr changes this copy and not the one in the parameters, so a replaced
    // address outlasts Stop and Start until the next Init.
    std::lock_guard<std::mutex> lock(_mutex);
    _defaultSendAddr = params.DefaultSendAddr;
  }
  return ERR_INFO("Network::JsonUdpManager::Init");
}

ErrInfo JsonUdpManager::Start() {
  Stop();
  _foreignSenders.store(0);
  _badMessages.store(0);
  _failedSends.store(0);
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _droppedReceivesAtStop = 0;
  }
  std::shared_ptr<IUdpSock> socket = _loop.CreateUdpSock();
  if (socket == nullptr) return ERR_INFO("Network::JsonUdpManager::Start").SetText(L"Can not create UDP socket");
  UdpSockOpenParams open;
  open.LocalAddr = _params.LocalAddr;
  open.Broadcast = _params.Broadcast;
  open.ReuseAddress = _params.ReuseAddress;
  open.MaxDatagramSize = _params.MaxDatagramSize;
  open.LoadWeight = kLoadWeight;
  // The manager owns the socket, so a strong reference back would keep both alive for good.
  // weak_from_this is empty unless a shared_ptr already owns the manager, which is why it has to
  // be made through Create.
  open.Receiver = weak_from_this();
  open.Sync = true;
  open.QueueLength = kSendQueueLength;
  open.Retry = true;
  // Opened as a local first: a socket that fails to open is closed here and never reaches the
  // member, so the manager stays stopped and IsStarted stays false.
  ErrInfo opened = socket->Open(open);
  if (!opened.IsOk()) {
    socket->Close();
    return opened;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  _socket = std::move(socket);
  return opened;
}

// The swap under the lock hands the socket to just one caller; a second Stop finds null and
// returns without touching the saved drop count. From the swap on, new sends get "Bad socket".
void JsonUdpManager::Stop() {
  std::shared_ptr<IUdpSock> socket;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    socket.swap(_socket);
  }
  // Outside the lock: closing waits for a running socket callback, which may be sending.
  if (socket == nullptr) return;
  socket->Close();
  std::lock_guard<std::mutex> lock(_mutex);
  // Read after Close, so that drops counted up to the closing are included.
  _droppedReceivesAtStop = socket->GetDroppedReceives();
}

bool JsonUdpManager::IsStarted() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _socket != nullptr;
}

ErrInfo JsonUdpManager::SetDefaultSendAddr(const SockAddr& address) {
  std::lock_guard<std::mutex> lock(_mutex);
  _defaultSendAddr = address;
  return ERR_INFO("Network::JsonUdpManager::SetDefaultSendAddr");
}

SockAddr JsonUdpManager::GetLocalAddr() const {
  std::lock_guard<std::mutex> lock(_mutex);
  // The socket's record holds where it was bound, with the port the system gave a bind to port 0.
  return _socket != nullptr ? _socket->GetOpenParams().LocalAddr : _params.LocalAddr;
}

SockAddr JsonUdpManager::GetDefaultSendAddr() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _defaultSendAddr;
}

// The checks run in order: filter, packet writer, socket, address. A message too long for a
// datagram therefore reports the writer's error even while stopped, and a message the filter
// refuses returns the same result as a sent one, but without OnAck.
ErrInfo JsonUdpManager::SendDirect(const JsonMsgPtr& message, const SockAddr& destination) {
  ErrInfo result = ERR_INFO("Network::JsonUdpManager::SendDirect");
  if (_params.SendFilter != nullptr && !_params.SendFilter->AllowSend(this, message, destination)) return result;
  Packet packet(_params.MaxDatagramSize);
  ErrInfo written = message->ToPacket(packet, false, _params.MaxDatagramSize);
  if (!written.IsOk()) return written;
  std::shared_ptr<IUdpSock> socket;
  SockAddr to;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // The copied reference keeps the socket object alive if Stop runs during the send, and the
    // send itself holds no lock that Stop or a socket callback would wait for.
    socket = _socket;
    to = destination.IsSet() ? destination : _defaultSendAddr;
  }
  if (socket == nullptr) return result.SetText(L"Bad socket");
  if (!to.IsSet()) return result.SetText(L"Bad send address");
  ErrInfo sent = socket->Send(packet.GetData(), packet.GetSize(), to);
  if (!sent.IsOk()) {
    ++_failedSends;
    LogRepeating(_failedSendLines, to, [&] {
      return FormatWString(L"%ls: send to %ls failed: %ls", _name.c_str(), to.ToString().c_str(),
                           sent.GetShortText().c_str());
    });
    // Written above, or left out as a repeat.
    sent.MarkHandled();
    return sent;
  }
  // Here the callback means that the socket took the datagram, not that the peer got it. It runs
  // on the sender's thread before SendDirect returns, with the lock released, so it may call back
  // into the manager.
  if (_params.Receiver != nullptr) _params.Receiver->OnAck(this, message);
  LogMessage(L"->", to, *message);
  return result;
}

void JsonUdpManager::OnDatagramReceived(IUdpSock*, PacketPtr packet, const SockAddr& sender) {
  if (!IsHeard(sender)) {
    ++_foreignSenders;
    LogRepeating(_foreignSenderLines, sender, [&] {
      return FormatWString(L"%ls: datagram from %ls dropped: not from the host of %ls", _name.c_str(),
                           sender.ToString().c_str(), GetDefaultSendAddr().ToString().c_str());
    });
    return;
  }
  // Why a message did not read is told in the limited line, never once per datagram.
  ErrInfo failure = ERR_INFO("Network::JsonUdpManager::OnDatagramReceived");
  JsonMsgPtr message =
      JsonMsg::FromPacket(*packet, _params.Factory, &sender, _params.MaxReceivedAttachment, &failure);
  // The message has been read out by now, so the datagram's buffer is let go before any callback
  // runs.
  packet.reset();
  failure.MarkHandled();
  if (message == nullptr) {
    ++_badMessages;
    LogRepeating(_badMessageLines, sender, [&] {
      std::wstring text = FormatWString(L"%ls: bad message received from %ls", _name.c_str(), sender.ToString().c_str());
      if (!failure.IsOk()) text += L": " + failure.GetErrorText();
      return text;
    });
    if (_params.Receiver != nullptr) {
      // The receiver gets this fixed text; the reason the reading failed goes to the limited log
      // line alone.
      ErrInfo bad = ERR_INFO("Network::JsonUdpManager::OnDatagramReceived");
      bad.SetText(L"Bad message received").MarkHandled();
      _params.Receiver->OnError(this, std::move(bad));
    }
    return;
  }
  LogMessage(L"<-", sender, *message);
  if (_params.Receiver != nullptr) _params.Receiver->OnMessage(this, message, sender);
}

void JsonUdpManager::OnError(IUdpSock*, ErrInfo error) {
  // Without a receiver the error is dropped unhandled, which writes it to the debug log.
  if (_params.Receiver != nullptr) _params.Receiver->OnError(this, std::move(error));
}

void JsonUdpManager::LogMessage(const wchar_t* direction, const SockAddr& peer, const JsonMsg& message) const {
  // Tested before the text is built, since ToLogText would otherwise run for every message sent or
  // received.
  if (_log == nullptr || _log->GetLoggingLevel() < kMessageLogLevel) return;
  _log->Write(FormatWString(L"%ls: MSG: %ls (%ls) %ls : %ls", _name.c_str(), direction, peer.ToString().c_str(),
                            message.GetType().c_str(), message.ToLogText().c_str()),
              kMessageLogLevel);
}

}  // namespace Network
