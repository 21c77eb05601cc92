#include "links/json_tcp/json_tcp_connect.h"

#include <utility>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "links/json_msg/common_msgs.h"
#include "links/json_tcp/json_tcp_manager.h"
#include "links/packet_pipe_manager.h"
#include "net/loop/net_manager_interface.h"

namespace Network {
namespace {

constexpr const char* kPostWhere = "Network::JsonTcpConnect::Post";
constexpr const char* kSendWhere = "Network::JsonTcpConnect::Send";
constexpr const char* kReadWhere = "Network::JsonTcpConnect::OnMsgPartReceived";
constexpr const char* kClosedSocket = "Can not send to closed socket";

JsonMsgStreamLimits LimitsOf(const std::weak_ptr<JsonTcpManager>& manager) {
  const std::shared_ptr<JsonTcpManager> owner = manager.lock();
  return owner ? owner->GetParams().Limits : JsonMsgStreamLimits{};
}

bool IsIdle(const JsonMsg& message) { return message.GetType() == JsonMsgIdle::kType; }

}  // namespace

std::shared_ptr<JsonTcpConnect> JsonTcpConnect::Create(const std::weak_ptr<JsonTcpManager>& manager,
                                                       std::shared_ptr<ITcpSock> socket, INetworkEncoder* encoder,
                                                       bool outgoing) {
  return std::make_shared<JsonTcpConnect>(Token{}, manager, std::move(socket), encoder, outgoing);
}

JsonTcpConnect::JsonTcpConnect(Token, const std::weak_ptr<JsonTcpManager>& manager, std::shared_ptr<ITcpSock> socket,
                               INetworkEncoder* encoder, bool outgoing)
    : _reader(encoder, LimitsOf(manager)),
      _socket(std::move(socket)),
      _manager(manager),
      _encoder(encoder),
      _outgoing(outgoing),
      _lastReceiveTime(Now()),
      _lastSendTime(Now()) {
  if (const std::shared_ptr<JsonTcpManager> owner = _manager.lock()) {
    _log = owner->GetDebugLog();
    _managerPrefix = owner->GetLogPrefix();
    _verbose = owner->IsVerbose();
    _timeouts = {owner->GetParams().ReceiveTimeoutMs, owner->GetParams().SendTimeoutMs};
  }
  SetRemoteAddress(_socket ? _socket->GetParams().RemoteAddr : SockAddr());
}

JsonTcpConnect::~JsonTcpConnect() {
  ReleasePipes();
  Close();
}

int64_t JsonTcpConnect::Now() { return static_cast<int64_t>(GetPerfCounter()); }

void JsonTcpConnect::SetRemoteAddress(const SockAddr& address) {
  _remoteAddress = address;
  _logPrefix = _socket ? _managerPrefix + L"(addr=" + address.ToString() + L"): " : _managerPrefix + L": ";
}

bool JsonTcpConnect::LogsAt(int level) const { return _verbose && LogTakes(_log, level); }

void JsonTcpConnect::Log(int level, const std::wstring& text) const {
  if (LogsAt(level)) _log->Write(_logPrefix + text, level);
}

void JsonTcpConnect::LogFailedSend(const wchar_t* what, const ErrInfo& error) {
  if (!LogsAt(0)) return;
  uint64_t leftOut = 0;
  if (!_failedSends.Admit(leftOut)) return;
  Log(0, what + error.GetText() + LeftOutSuffix(leftOut));
}

void JsonTcpConnect::SetPeerId(std::wstring peerId) {
  _errorState.SetInfo(peerId);
  std::lock_guard<std::mutex> lock(_peerIdMutex);
  _peerId = std::move(peerId);
}

std::wstring JsonTcpConnect::GetPeerId() const {
  std::lock_guard<std::mutex> lock(_peerIdMutex);
  return _peerId;
}

uint64_t JsonTcpConnect::GetUserValue() const {
  const std::shared_ptr<JsonTcpManager> owner = _manager.lock();
  return owner ? owner->GetUserValue() : 0;
}

TcpSockState JsonTcpConnect::GetSocketState() const {
  return _socket ? _socket->GetState() : TcpSockState::Disconnected;
}

void JsonTcpConnect::SetTimeouts(JsonTcpTimeouts timeouts) {
  std::lock_guard<std::mutex> lock(_timeoutsMutex);
  RestartClocks();
  _timeouts = timeouts;
}

JsonTcpTimeouts JsonTcpConnect::GetTimeouts() const {
  std::lock_guard<std::mutex> lock(_timeoutsMutex);
  return _timeouts;
}

void JsonTcpConnect::RestartClocks() {
  const int64_t now = Now();
  _lastReceiveTime.store(now);
  _lastSendTime.store(now);
}

ErrInfo JsonTcpConnect::MakePacket(const JsonMsg& message, bool request, SharedPacketPtr& packet) const {
  packet = std::make_shared<Packet>();
  ErrInfo result = message.ToPacket(*packet, request, 0);
  if (result.IsOk() && _encoder != nullptr) result = _encoder->Encode(*packet);
  return result;
}

ErrInfo JsonTcpConnect::Post(const JsonMsg& message) {
  if (!IsIdle(message) && LogsAt(4)) Log(4, L"==> post: " + message.ToLogText());
  SharedPacketPtr packet;
  ErrInfo result = MakePacket(message, false, packet);
  if (!result.IsOk()) return result;
  if (_socket) {
    result = _socket->Send(std::move(packet));
  } else {
    result = ERR_INFO(kPostWhere);
    result.SetTextUtf8(kClosedSocket);
  }
  if (result.IsOk()) {
    _lastSendTime.store(Now());
  } else {
    LogFailedSend(L"==> post error: ", result);
  }
  return result;
}

ErrInfo JsonTcpConnect::Send(const JsonMsg& request, JsonMsgPtr& reply) {
  ErrInfo result = ERR_INFO(kSendWhere);
  if (_socket && _socket->GetNetManager() != nullptr && _socket->GetNetManager()->IsOwnThread()) {
    return result.SetText(L"A request can not wait for its reply on the thread that receives it");
  }
  if (LogsAt(4)) Log(4, L"==> send: " + request.ToLogText());
  SharedPacketPtr packet;
  ErrInfo made = MakePacket(request, true, packet);
  if (!made.IsOk()) return made;

  auto pending = std::make_shared<JsonTcpRequest>(request.GetMsgId());
  {
    TIMED_LOCK_GUARD_AT(guard, _requestsMutex, L"AddRequest", kSendWhere);
    _requests[pending->MsgId] = pending;
  }
  ErrInfo sent = ERR_INFO(kSendWhere);
  if (_socket) {
    sent = _socket->Send(std::move(packet));
  } else {
    sent.SetText(L"JsonTcpConnect::Send: Can not send to closed socket");
  }
  if (!sent.IsOk()) {
    LogFailedSend(L"==> send error: ", sent);
    RemoveRequest(pending);
    return sent;
  }
  _lastSendTime.store(Now());

  JsonMsgPtr answer;
  {
    std::unique_lock<std::mutex> lock(pending->Mutex);
    foundation::CurrentClock().WaitForMs(lock, pending->Replied, kReplyTimeoutMs,
                                         [&pending] { return pending->Reply != nullptr; });
    answer = pending->Reply;
  }
  RemoveRequest(pending);
  if (answer == nullptr) return result.SetText(L"Reply timeout");
  reply = answer;
  if (answer->GetType() == JsonMsgError::kType) {
    const auto* error = dynamic_cast<const JsonMsgError*>(answer.get());
    return result.SetText(error != nullptr ? error->Txt : L"Undefined error");
  }
  return result;
}

void JsonTcpConnect::RemoveRequest(const std::shared_ptr<JsonTcpRequest>& request) {
  TIMED_LOCK_GUARD_AT(guard, _requestsMutex, L"RemoveRequest", kSendWhere);
  const auto found = _requests.find(request->MsgId);
  // A later request of the same id may have replaced this one.
  if (found != _requests.end() && found->second == request) _requests.erase(found);
}

bool JsonTcpConnect::CompleteRequest(const JsonMsgPtr& reply) {
  TIMED_LOCK_GUARD_AT(guard, _requestsMutex, L"CompleteRequest", kReadWhere);
  const auto found = _requests.find(reply->GetAckMsgId());
  if (found == _requests.end()) return false;
  JsonTcpRequest& request = *found->second;
  {
    std::lock_guard<std::mutex> lock(request.Mutex);
    if (request.Reply != nullptr) return false;  // answered already: a second reply is a message
    request.Reply = reply;
  }
  request.Replied.notify_all();
  return true;
}

ErrInfo JsonTcpConnect::Post(SharedPacketPtr packet) {
  ErrInfo result = CheckCanTakeBinPacket(*packet);
  if (!result.IsOk()) return result;
  if (_socket) return DoSendBinPacket(std::move(packet));
  result = ERR_INFO(kPostWhere);
  result.SetTextUtf8(kClosedSocket);
  return PassErrorState(result);
}

ErrInfo JsonTcpConnect::Post(PacketPtr& packet) {
  if (!_binarySend.load()) return ERR_INFO(kPostWhere);
  ErrInfo result = CheckCanTakeBinPacket(*packet);
  if (!result.IsOk()) return result;
  if (_socket) return DoSendBinPacket(SharedPacketPtr(std::move(packet)));
  result = ERR_INFO(kPostWhere);
  result.SetTextUtf8(kClosedSocket);
  return PassErrorState(result);
}

ErrInfo JsonTcpConnect::CheckCanTakeBinPacket(const Packet& packet) {
  ErrInfo result = ERR_INFO("Network::JsonTcpConnect::CheckCanTakeBinPacket");
  if (!_open.load()) {
    result.SetText(L"Not connected");
  } else if (packet.GetSize() > kMaxBinaryPayload) {
    result.SetText(L"Binary packet is too big");
  } else {
    return result;
  }
  return PassErrorState(result);
}

ErrInfo JsonTcpConnect::DoSendBinPacket(SharedPacketPtr packet) {
  ErrInfo result = ERR_INFO("Network::JsonTcpConnect::DoSendBinPacket");
  const size_t waiting = _socket->GetSendQueueLength();
  if (_draining.load()) {
    if (waiting > kResumeQueueLength) {
      result.SetText(L"Can not send: queue draining in progress");
      return PassErrorState(result);
    }
    _draining.store(false);
  } else if (waiting > kDrainQueueLength) {
    _draining.store(true);
    result.SetText(L"Can not send: queue size is too big, starting to drain");
    return PassErrorState(result);
  }
  auto header = std::make_shared<Packet>(kBinaryFrameHeaderSize);
  header->Resize(kBinaryFrameHeaderSize);
  WriteBinaryFrameHeader(header->GetData(), packet->GetSize());
  const SharedPacketPtr frame[] = {std::move(header), std::move(packet)};
  result = _socket->Send(frame, 2);
  return PassErrorState(result);
}

void JsonTcpConnect::Close() {
  if (!_open.exchange(false)) return;
  // The manager keeps the link alive a while in its release queue.
  if (const std::shared_ptr<JsonTcpManager> owner = _manager.lock()) (void)owner->RemoveConnect(_socket.get());
  Log(2, L"Peer disconnected.");
  if (_socket) _socket->Close();
}

void JsonTcpConnect::SetMessageHook(MessageHook hook) {
  std::lock_guard<std::mutex> lock(_hookMutex);
  _hook = std::move(hook);
}

void JsonTcpConnect::ResetMessageHook() { SetMessageHook(nullptr); }

bool JsonTcpConnect::CallMessageHook(const JsonMsgPtr& message) {
  MessageHook hook;
  {
    std::lock_guard<std::mutex> lock(_hookMutex);
    hook = _hook;
  }
  return hook && hook(message);
}

void JsonTcpConnect::SetBinaryEnabled(bool send, bool receive) {
  _binarySend.store(send);
  _binaryReceive.store(receive);
}

void JsonTcpConnect::SetOutPipe(PacketPipeManager& pipes, std::wstring_view name) {
  std::lock_guard<std::mutex> lock(_pipesMutex);
  if (_outPipe) std::exchange(_outPipe, nullptr)->ReleaseReceiver(this);
  if (name.empty()) return;
  _outPipe = pipes.RegisterReceiver(name, this);
  _outPipe->AddReceiver(this, static_cast<IPacketPipeReceiver*>(this));
  _outPipe->AddSubscriber(this, static_cast<IPacketPipeSubscriber*>(this));
}

void JsonTcpConnect::SetInPipe(PacketPipeManager& pipes, std::wstring_view name) {
  std::lock_guard<std::mutex> lock(_pipesMutex);
  if (_inPipe) std::exchange(_inPipe, nullptr)->ReleaseReceiver(this);
  if (name.empty()) return;
  _inPipe = pipes.RegisterReceiver(name, this);
}

void JsonTcpConnect::ReleasePipes() {
  std::lock_guard<std::mutex> lock(_pipesMutex);
  if (_outPipe) std::exchange(_outPipe, nullptr)->ReleaseReceiver(this);
  if (_inPipe) std::exchange(_inPipe, nullptr)->ReleaseReceiver(this);
}

void JsonTcpConnect::OnPipePacket(PacketPtr& packet) {
  ErrInfo result = Post(packet);
  (void)result;
}

void JsonTcpConnect::OnPipePacket(SharedPacketPtr packet) {
  ErrInfo result = Post(std::move(packet));
  (void)result;
}

void JsonTcpConnect::OnConnect(ITcpSock* socket) {
  if (!IsOwnSocket(socket)) return;
  Log(2, L"Connect peer. TCP notification OnConnect");
  const std::shared_ptr<JsonTcpManager> owner = _manager.lock();
  if (owner && owner->GetParams().Receiver != nullptr) owner->GetParams().Receiver->OnConnected(shared_from_this());
}

void JsonTcpConnect::OnClose(ITcpSock* socket, ErrInfo error) {
  if (!IsOwnSocket(socket)) return;
  error.MarkHandled();
  Log(2, L"Disconnect peer. TCP notification OnClose");
  NotifyDisconnected();
  Close();
}

void JsonTcpConnect::NotifyDisconnected() {
  const std::shared_ptr<JsonTcpManager> owner = _manager.lock();
  if (owner && owner->GetParams().Receiver != nullptr) owner->GetParams().Receiver->OnDisconnected(shared_from_this());
}

void JsonTcpConnect::OnError(ITcpSock* socket, ErrInfo error) {
  if (!IsOwnSocket(socket) || !_open.load()) return;
  Log(2, L"Disconnect peer. TCP notification OnError" + error.GetShortText());
  const std::shared_ptr<JsonTcpManager> owner = _manager.lock();
  if (owner && owner->GetParams().Receiver != nullptr && owner->IsStarted()) {
    owner->GetParams().Receiver->OnError(shared_from_this(), error);
  }
  error.MarkHandled();
  Close();
}

void JsonTcpConnect::OnDataReceived(ITcpSock* socket, const uint8_t* data, size_t size) {
  if (!IsOwnSocket(socket) || data == nullptr) return;
  _lastReceiveTime.store(Now());
  ErrInfo read = _reader.Consume(data, size, *this);
  if (read.IsOk()) return;
  // The peer announced more than a link accepts: its stream cannot be followed any further, and
  // the owner hears of the loss as of a disconnection.
  {
    ErrInfo failure = ERR_INFO(kReadWhere);  // reported when dropped, before the owner hears
    failure.SetText(GetPeerId() + L": " + read.GetErrorText() + L"; closing the link");
    read.MarkHandled();
  }
  if (!_open.load()) return;
  NotifyDisconnected();
  Close();
}

void JsonTcpConnect::ReportUnreadable(const std::wstring& what, const ErrInfo& reason) {
  reason.MarkHandled();
  uint64_t leftOut = 0;
  if (!_unreadableFrames.Admit(leftOut)) return;
  // Reported through the debug log when dropped.
  ErrInfo report = ERR_INFO(kReadWhere);
  std::wstring text = GetPeerId() + L": " + what;
  if (!reason.IsOk()) text += L": " + reason.GetText();
  report.SetText(text + LeftOutSuffix(leftOut));
}

void JsonTcpConnect::OnJsonError(ErrInfo error) { ReportUnreadable(L"JSON parse error", error); }

void JsonTcpConnect::OnJsonFrame(const JSON::Value& value, std::vector<uint8_t>& attachment) {
  const std::shared_ptr<JsonTcpManager> owner = _manager.lock();
  if (!owner) return;
  ErrInfo failure = ERR_INFO(kReadWhere);
  std::unique_ptr<JsonMsg> message =
      JsonMsg::CreateFromJson(value, owner->GetParams().Factory, &_remoteAddress, &failure);
  if (message == nullptr) {
    ReportUnreadable(L"Can not create JsonMsg", failure);
    return;
  }
  if (!attachment.empty()) message->SetAttachment(std::move(attachment));
  Deliver(JsonMsgPtr(std::move(message)));
}

void JsonTcpConnect::Deliver(JsonMsgPtr message) {
  if (message->GetAckMsgId() != 0 && CompleteRequest(message)) return;
  const std::shared_ptr<JsonTcpManager> owner = _manager.lock();
  IJsonTcpReceiver* receiver = owner ? owner->GetParams().Receiver : nullptr;
  if (receiver == nullptr || IsIdle(*message)) return;
  if (LogsAt(4)) Log(4, L"<== recv: " + message->ToLogText());
  receiver->OnMessage(shared_from_this(), message);
}

void JsonTcpConnect::OnBinaryFrame(PacketPtr packet) {
  if (!_binaryReceive.load()) return;
  std::shared_ptr<PacketPipe> pipe;
  {
    std::lock_guard<std::mutex> lock(_pipesMutex);
    pipe = _inPipe;
  }
  if (pipe) pipe->Push(packet);
}

}  // namespace Network
