/*
 * Runs one JSON link on top of a socket: messages and binary packets become frames in its send
 * queue, received bytes become messages, replies and pipe packets. Outgoing JSON passes
 * MakePacket, then a byte bound in SendJsonFrame; binary packets pass a queue-length guard and get
 * a header of their own. Incoming bytes go from OnDataReceived through the reader, which calls
 * back OnJsonFrame or OnBinaryFrame before it returns. Send blocks its caller on a pending request
 * that Deliver completes from the receiving thread. The manager is held weakly, and Close takes
 * effect once, whoever starts it.
 */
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
#include "net/packet_pool.h"
#include "net/sender_key.h"
#include "net/loop/net_manager_interface.h"

namespace Network {
namespace {

constexpr const char* kPostWhere = "Network::JsonTcpConnect::Post";
constexpr const char* kSendWhere = "Network::JsonTcpConnect::Send";
constexpr const char* kReadWhere = "Network::JsonTcpConnect::OnMsgPartReceived";
constexpr const char* kClosedSocket = "Can not send to closed socket";

// Takes the constructor's argument and not _manager: _reader is the first member, so it is built
// before _manager is. A manager already gone gives the default limits.
JsonMsgStreamLimits LimitsOf(const std::weak_ptr<JsonTcpManager>& manager) {
  const std::shared_ptr<JsonTcpManager> owner = manager.lock();
  return owner ? owner->GetParams().Limits : JsonMsgStreamLimits{};
}

// Why a binary frame is refused, made once: a refusal that lasts (a peer that reads nothing) comes
// with every audio packet and must not allocate.
const ErrData kRefusedNotConnected{0, ErrInfo::kKindText, L"Not connected", {}};
// The header has two bytes for the length, so 65535 bytes is the largest payload a frame can
// announce.
const ErrData kRefusedTooBig{0, ErrInfo::kKindText, L"Binary packet is too big", {}};
const ErrData kRefusedNoSocket{0, ErrInfo::kKindText, L"Can not send to closed socket", {}};
const ErrData kRefusedDraining{0, ErrInfo::kKindText, L"Can not send: queue draining in progress", {}};
// Given to the one packet that switches draining on; those after it get kRefusedDraining until the
// queue has shrunk.
const ErrData kRefusedStartDrain{0, ErrInfo::kKindText, L"Can not send: queue size is too big, starting to drain", {}};
// Why a JSON frame is refused; a peer that reads nothing makes every later frame meet it.
const ErrData kRefusedQueueFull{0, ErrInfo::kKindText, L"Can not send: the send queue is full", {}};
const ErrData kRefusedAnswerTypes{0, ErrInfo::kKindText, L"Can not send: answers of too many types wait", {}};

// Free frame headers a link keeps: a few frames are in its socket's queue at a time.
constexpr size_t kFrameHeadersKept = 64;

// Idle messages are kept out of the level-4 log lines and are not passed to the receiver.
bool IsIdle(const JsonMsg& message) { return message.GetType() == JsonMsgIdle::kType; }

}  // namespace

// The link has to be owned by a shared_ptr from the start, because its callbacks hand
// shared_from_this() to the receiver.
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
      _lastSendTime(Now()),
      _frameHeaders(PacketPool::Create(kBinaryFrameHeaderSize, kFrameHeadersKept)) {
  // The settings are copied once, so writing a log line needs no lock on the manager. If the
  // manager is gone, the log stays null and _verbose false, which silences the link.
  if (const std::shared_ptr<JsonTcpManager> owner = _manager.lock()) {
    _log = owner->GetDebugLog();
    _managerPrefix = owner->GetLogPrefix();
    _verbose = owner->IsVerbose();
    _timeouts = {owner->GetParams().ReceiveTimeoutMs, owner->GetParams().SendTimeoutMs};
  }
  // Comes after the copy above, since the link's log prefix is built from _managerPrefix.
  SetRemoteAddress(_socket ? _socket->GetParams().RemoteAddr : SockAddr());
}

// The pipes were given a raw pointer to this link, so it has to leave them before it goes. Nothing
// called from here may use shared_from_this(), which throws once the last owner has let go.
JsonTcpConnect::~JsonTcpConnect() {
  ReleasePipes();
  Close();
}

int64_t JsonTcpConnect::Now() { return static_cast<int64_t>(GetPerfCounter()); }

void JsonTcpConnect::SetRemoteAddress(const SockAddr& address) {
  _remoteAddress = address;
  _logPrefix = _socket ? _managerPrefix + L"(addr=" + address.ToString() + L"): " : _managerPrefix + L": ";
}

// Callers also test this before they build a text, so a message is not turned into log text that
// nobody takes.
bool JsonTcpConnect::LogsAt(int level) const { return _verbose && LogTakes(_log, level); }

void JsonTcpConnect::Log(int level, const std::wstring& text) const {
  if (LogsAt(level)) _log->Write(_logPrefix + text, level);
}

// The level is tested before the limiter, so a failure that would not be logged anyway neither
// uses up a line nor adds to the count left out.
void JsonTcpConnect::LogFailedSend(const wchar_t* what, const ErrInfo& error) {
  if (!LogsAt(0)) return;
  uint64_t leftOut = 0;
  if (!_failedSends.Admit(leftOut)) return;
  _failedSends.Write(_log, 0, _logPrefix + what + error.GetText(), leftOut);
}

void JsonTcpConnect::SetPeerId(std::wstring peerId) {
  // Has to come before the move below, which would leave an empty id for the error state.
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
  // Silence from before this call must not count against the new time-outs, so both clocks start
  // again before the values change.
  RestartClocks();
  _timeouts = timeouts;
}

JsonTcpTimeouts JsonTcpConnect::GetTimeouts() const {
  std::lock_guard<std::mutex> lock(_timeoutsMutex);
  return _timeouts;
}

void JsonTcpConnect::RestartClocks() {
  // One reading serves both clocks, so they start out equal.
  const int64_t now = Now();
  _lastReceiveTime.store(now);
  _lastSendTime.store(now);
}

// The message writes itself into an empty packet, which the encoder then changes in place. The
// size later held against the byte bounds is therefore the encoded one. After a failure `packet`
// is set but must not be sent.
ErrInfo JsonTcpConnect::MakePacket(const JsonMsg& message, bool request, SharedPacketPtr& packet) const {
  packet = Packet::Create(0);
  ErrInfo result = message.ToPacket(*packet, request, 0);
  if (result.IsOk() && _encoder != nullptr) result = _encoder->Encode(*packet);
  return result;
}

// Returns as soon as the frame is queued or refused; an OK result does not mean that the peer has
// read it.
ErrInfo JsonTcpConnect::Post(const JsonMsg& message) {
  if (!IsIdle(message) && LogsAt(4)) Log(4, L"==> post: " + message.ToLogText());
  SharedPacketPtr packet;
  ErrInfo result = MakePacket(message, false, packet);
  if (!result.IsOk()) return result;
  bool refused = false;
  result = SendJsonFrame(packet, kPostWhere, kMaxQueuedBytes, refused);
  if (result.IsOk()) {
    _lastSendTime.store(Now());
    // The atomic count spares the usual post, with no answers waiting, the lock on the answer
    // queue.
    if (_answersWaiting.load() != 0) SendWaitingAnswers();
  } else if (!refused) {
    // A refusal by the byte bound has already written its own limited line, so only other failures
    // are logged here.
    LogFailedSend(L"==> post error: ", result);
  }
  return result;
}

// The empty-queue case lets a frame larger than the bound go at all. With a bound of 1048576 and
// 1000000 bytes queued, a frame of 48576 bytes just fits and one of 48577 does not; with nothing
// queued either goes. Needs a socket, which callers check first.
bool JsonTcpConnect::HasRoom(size_t size, size_t bound) const {
  const size_t queued = _socket->GetSendQueueBytes();
  return queued == 0 || queued + size <= bound;
}

ErrInfo JsonTcpConnect::SendJsonFrame(const SharedPacketPtr& packet, const char* where, size_t bound,
                                      bool& refused) {
  refused = false;
  ErrInfo result = ERR_INFO(where);
  if (!_socket) return result.SetTextUtf8(kClosedSocket);
  if (!HasRoom(packet->GetSize(), bound)) {
    refused = true;
    return RefuseJsonFrame(result, kRefusedQueueFull);
  }
  // Never waits for a full TLS ring: the frame is refused and counted instead.
  result = _socket->SendOrDrop(&packet, 1);
  // A failure of the socket is counted with the refusals, but `refused` stays false, which tells
  // the caller to log it.
  if (!result.IsOk()) _refusedFrames.fetch_add(1, std::memory_order_relaxed);
  return result;
}

// The error is marked handled because the refusal is fully dealt with here, by the counter and the
// limited line. The constant text keeps a refusal that repeats with every frame cheap.
ErrInfo& JsonTcpConnect::RefuseJsonFrame(ErrInfo& result, const ErrData& refusal) {
  _refusedFrames.fetch_add(1, std::memory_order_relaxed);
  uint64_t leftOut = 0;
  if (LogTakes(_log, 0) && _refusedFramesLine.Admit(leftOut)) {
    _refusedFramesLine.Write(_log, 0, _logPrefix + L"JSON frame refused: " + refusal.text, leftOut);
  }
  return result.SetConstant(refusal).MarkHandled();
}

// Queues at most one answer per type: a request whose type already waits is served by that answer
// and returns OK. The lock is dropped while the answer is made, so the maker may take its time or
// call back into the link, and the queue is checked again afterwards.
ErrInfo JsonTcpConnect::PostAnswer(const std::wstring& type, const AnswerMaker& make) {
  ErrInfo result = ERR_INFO(kPostWhere);
  if (!_socket || !_open.load()) return result.SetTextUtf8(kClosedSocket).MarkHandled();
  // Must be called with _answersMutex held, as it walks the queue.
  const auto waits = [&] {
    for (const WaitingAnswer& waiting : _answers) {
      if (waiting.Type == type) return true;
    }
    return false;
  };
  bool full = false;
  {
    std::lock_guard<std::mutex> lock(_answersMutex);
    if (waits()) {
      _coalescedRequests.fetch_add(1, std::memory_order_relaxed);
      return result;
    }
    // With kMaxWaitingAnswers at 8, eight waiting types mean that a ninth is refused before its
    // answer is even made.
    full = _answers.size() >= kMaxWaitingAnswers;
  }
  // Outside the lock, which stays a leaf: the refusal writes its line.
  if (full) return RefuseJsonFrame(result, kRefusedAnswerTypes);
  JsonMsgPtr answer = make ? make() : nullptr;
  // No maker, or one that returns null, means there is nothing to answer; that counts as success.
  if (answer == nullptr) return result;
  if (LogsAt(4)) Log(4, L"==> answer: " + answer->ToLogText());
  SharedPacketPtr packet;
  ErrInfo made = MakePacket(*answer, false, packet);
  if (!made.IsOk()) return made;
  {
    std::lock_guard<std::mutex> lock(_answersMutex);
    // Another request of the type may have placed its answer meanwhile: that one serves this too.
    if (waits()) {
      _coalescedRequests.fetch_add(1, std::memory_order_relaxed);
      return result;
    }
    _answers.push_back({type, std::move(packet)});
    // Stored under the lock, so that the count follows the queue's changes in their order.
    _answersWaiting.store(_answers.size());
  }
  // Tries at once: on a quiet link the answer leaves within this call and does not wait for the
  // next post or tick.
  SendWaitingAnswers();
  return result;
}

// Sends from the front, in order of arrival, and stops at the first answer that does not fit, even
// if a smaller one stands behind it. With 200000 bytes queued, an answer of 60000 goes, as 260000
// is within 262144, while one of 70000 waits.
void JsonTcpConnect::SendWaitingAnswers() {
  if (!_socket) return;
  for (;;) {
    // Read before the lock, which stays a leaf.
    const size_t queued = _socket->GetSendQueueBytes();
    SharedPacketPtr packet;
    {
      std::lock_guard<std::mutex> lock(_answersMutex);
      if (_answers.empty()) return;
      const size_t size = _answers.front().Packet->GetSize();
      if (queued != 0 && queued + size > kAnswerRoomBytes) return;
      // Taken out under the lock, so two threads sending at once cannot send the same answer
      // twice.
      packet = std::move(_answers.front().Packet);
      _answers.pop_front();
      _answersWaiting.store(_answers.size());
    }
    bool refused = false;
    // The bound is tested again inside, since other threads may have queued frames after the
    // reading above. A failed answer is not put back; the loop ends and the rest keep waiting.
    ErrInfo sent = SendJsonFrame(packet, kPostWhere, kAnswerRoomBytes, refused);
    if (!sent.IsOk()) {
      if (!refused) LogFailedSend(L"==> answer error: ", sent);
      sent.MarkHandled();
      return;
    }
    _lastSendTime.store(Now());
  }
}

// The counters are read one after another, not as one snapshot, so they may be slightly out of
// step while frames are moving.
JsonTcpConnect::FrameCounters JsonTcpConnect::GetFrameCounters() const {
  FrameCounters counters;
  counters.RefusedFrames = _refusedFrames.load(std::memory_order_relaxed);
  counters.CoalescedRequests = _coalescedRequests.load(std::memory_order_relaxed);
  counters.WaitingAnswers = _answersWaiting.load();
  return counters;
}

// Blocks until the reply arrives or kReplyTimeoutMs has passed. `reply` is set only when an answer
// came; an error message from the peer sets it too, and its text becomes the returned error.
ErrInfo JsonTcpConnect::Send(const JsonMsg& request, JsonMsgPtr& reply) {
  ErrInfo result = ERR_INFO(kSendWhere);
  // Replies are delivered on the socket loop's thread. Waiting there would keep the reply from
  // being read, and the call could end only by timing out.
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
    // Registered before the frame is sent, because the reply may be read on the loop's thread
    // before SendJsonFrame has returned here.
    _requests[pending->MsgId] = pending;
  }
  ErrInfo sent = ERR_INFO(kSendWhere);
  bool refused = false;
  if (_socket) {
    sent = SendJsonFrame(packet, kSendWhere, kMaxQueuedBytes, refused);
  } else {
    sent.SetText(L"JsonTcpConnect::Send: Can not send to closed socket");
  }
  if (!sent.IsOk()) {
    if (!refused) LogFailedSend(L"==> send error: ", sent);
    RemoveRequest(pending);
    return sent;
  }
  _lastSendTime.store(Now());

  JsonMsgPtr answer;
  {
    std::unique_lock<std::mutex> lock(pending->Mutex);
    // The condition looks at Reply itself, so a reply that came before the wait began is not
    // missed and a spurious wake-up goes back to waiting.
    foundation::CurrentClock().WaitForMs(lock, pending->Replied, kReplyTimeoutMs,
                                         [&pending] { return pending->Reply != nullptr; });
    answer = pending->Reply;
  }
  // Done after the request's own mutex is released: CompleteRequest takes the map's mutex first
  // and the request's second, so taking them the other way round could deadlock.
  RemoveRequest(pending);
  if (answer == nullptr) return result.SetText(L"Reply timeout");
  reply = answer;
  if (answer->GetType() == JsonMsgError::kType) {
    // The type is only a tag, so the cast is checked; a message with the error type but another
    // class gives the general text.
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

// Runs on the receiving thread. The map's mutex is held to the end, so the map's own pointer keeps
// the request alive through the notify, even if the waiting Send times out meanwhile.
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
  ErrInfo result = ERR_INFO(kPostWhere);
  if (const ErrData* refusal = BinPacketRefusal(*packet)) return RefuseBinPacket(result, *refusal);
  return DoSendBinPacket(std::move(packet));
}

// The packet is moved from only when it is really handed to the socket. With binary sending off,
// which returns OK, or after a refusal, the caller still has it and can use it again.
ErrInfo JsonTcpConnect::Post(PacketPtr& packet) {
  ErrInfo result = ERR_INFO(kPostWhere);
  if (!_binarySend.load()) return result;
  if (const ErrData* refusal = BinPacketRefusal(*packet)) return RefuseBinPacket(result, *refusal);
  return DoSendBinPacket(std::move(packet));
}

// The guard has two thresholds, so it does not flip with each packet around one limit. 1000
// waiting packets still pass; 1001 start draining; at 500 packets are still refused; at 10
// draining ends and the packet that finds this is let through.
const ErrData* JsonTcpConnect::BinPacketRefusal(const Packet& packet) {
  if (!_open.load()) return &kRefusedNotConnected;
  if (packet.GetSize() > kMaxBinaryPayload) return &kRefusedTooBig;
  if (!_socket) return &kRefusedNoSocket;
  const size_t waiting = _socket->GetSendQueueLength();
  if (_draining.load()) {
    if (waiting > kResumeQueueLength) return &kRefusedDraining;
    _draining.store(false);
  } else if (waiting > kDrainQueueLength) {
    _draining.store(true);
    return &kRefusedStartDrain;
  }
  return nullptr;
}

// Passing the error state last lets it decide how an error that repeats with every packet is
// reported.
ErrInfo& JsonTcpConnect::RefuseBinPacket(ErrInfo& result, const ErrData& refusal) {
  _refusedBinPackets.fetch_add(1, std::memory_order_relaxed);
  return PassErrorState(result.SetText(refusal.text));
}

// Relies on BinPacketRefusal having passed: the socket is used unchecked, and the size must fit
// the two length bytes.
ErrInfo JsonTcpConnect::DoSendBinPacket(SharedPacketPtr packet) {
  // The header travels as a packet of its own, from the link's pool, ahead of the shared payload;
  // the socket writes the two in one send, so the frame leaves as one segment.
  PacketPtr header = _frameHeaders->Get();
  header->Resize(kBinaryFrameHeaderSize);
  // Reads the size before the packet is moved into the array below. A payload of 300 bytes,
  // 0x012C, is announced as 2C then 01.
  WriteBinaryFrameHeader(header->GetData(), packet->GetSize());
  const SharedPacketPtr frame[] = {std::move(header), std::move(packet)};
  ErrInfo result = _socket->SendOrDrop(frame, 2);
  if (!result.IsOk()) _refusedBinPackets.fetch_add(1, std::memory_order_relaxed);
  return PassErrorState(result);
}

void JsonTcpConnect::Close() {
  // The exchange lets exactly one caller through, so a close from the owner, a socket callback and
  // the destructor can overlap without doing the work twice.
  if (!_open.exchange(false)) return;
  // The manager keeps the link alive a while in its release queue.
  if (const std::shared_ptr<JsonTcpManager> owner = _manager.lock()) (void)owner->RemoveConnect(_socket.get());
  Log(2, L"Peer disconnected.");
  {
    // Answers still waiting are dropped, as no socket will take them; the count goes to zero with
    // them so that later posts do not look for any.
    std::lock_guard<std::mutex> lock(_answersMutex);
    _answers.clear();
    _answersWaiting.store(0);
  }
  if (_socket) _socket->Close();
}

void JsonTcpConnect::SetMessageHook(MessageHook hook) {
  std::lock_guard<std::mutex> lock(_hookMutex);
  _hook = std::move(hook);
}

void JsonTcpConnect::ResetMessageHook() { SetMessageHook(nullptr); }

// The hook is copied and called without the lock, so it may set or reset the hook itself without
// deadlock. A call already under way can thus still run the old hook after a reset. Returns false
// when there is no hook.
bool JsonTcpConnect::CallMessageHook(const JsonMsgPtr& message) {
  MessageHook hook;
  {
    std::lock_guard<std::mutex> lock(_hookMutex);
    hook = _hook;
  }
  return hook && hook(message);
}

// The directions are switched separately. Packets that come while theirs is off are dropped
// without an error and without being counted as refused.
void JsonTcpConnect::SetBinaryEnabled(bool send, bool receive) {
  _binarySend.store(send);
  _binaryReceive.store(receive);
}

// Leaves the old pipe before joining the new one; an empty name only leaves. The link joins both
// as receiver and as subscriber, so packets can reach it through either OnPipePacket.
void JsonTcpConnect::SetOutPipe(PacketPipeManager& pipes, std::wstring_view name) {
  std::lock_guard<std::mutex> lock(_pipesMutex);
  if (_outPipe) std::exchange(_outPipe, nullptr)->ReleaseReceiver(this);
  if (name.empty()) return;
  _outPipe = pipes.RegisterReceiver(name, this);
  _outPipe->AddReceiver(this, static_cast<IPacketPipeReceiver*>(this));
  _outPipe->AddSubscriber(this, static_cast<IPacketPipeSubscriber*>(this));
}

// Unlike the out pipe, this one gets no receiver or subscriber interface: the link pushes the
// peer's packets into it and takes none out.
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

// On a refusal the packet is left in the caller's pointer; only a packet that goes to the socket
// is moved out of it.
void JsonTcpConnect::OnPipePacket(PacketPtr& packet) {
  if (!_binarySend.load()) return;
  if (const ErrData* refusal = BinPacketRefusal(*packet)) {
    // Counted, and made an error only when the error state reports it: the packets of a stream
    // keep coming while a refusal lasts.
    _refusedBinPackets.fetch_add(1, std::memory_order_relaxed);
    ErrInfo refused = ERR_INFO(kPostWhere);
    _errorState.SetError(refused, *refusal, [refusal](ErrInfo& error) { error.SetText(refusal->text); });
    return;
  }
  ErrInfo sent = DoSendBinPacket(std::move(packet));
  (void)sent;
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

// The receiver is told before Close takes the link out of the manager. A closed connection is no
// fault, so the error is marked handled and not reported.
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

// After Close, errors are ignored. The receiver hears OnError here in place of OnDisconnected, and
// only while the manager is started; the link closes either way.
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
  // Set before parsing, so any bytes count as a sign of life, even part of a frame or an idle
  // message.
  _lastReceiveTime.store(Now());
  ErrInfo read = _reader.Consume(data, size, *this);
  if (read.IsOk()) return;
  // The peer announced more than a link accepts: its stream cannot be followed any further, and
  // the owner hears of the loss as of a disconnection. The line, about once a second for all the
  // manager's links, goes out as the error is dropped, before the owner hears.
  read.MarkHandled();
  uint64_t leftOut = 0;
  const std::shared_ptr<JsonTcpManager> owner = _manager.lock();
  // Counted per peer host, as the line names the peer.
  RepeatLimiter* line = owner ? &owner->CutLinksLine().For(SenderKey(GetRemoteAddress())) : nullptr;
  if (line != nullptr && line->Admit(leftOut)) {
    ErrInfo failure = ERR_INFO(kReadWhere);
    const std::wstring text = GetPeerId() + L": " + read.GetErrorText() + L"; closing the link";
    line->Keep(_log, 0, text);
    failure.SetText(text + LeftOutSuffix(leftOut));
  }
  // The receiver may have closed the link during Consume, from within a message call; then it
  // needs no notice of a loss.
  if (!_open.load()) return;
  NotifyDisconnected();
  Close();
}

void JsonTcpConnect::ReportUnreadable(const std::wstring& what, const ErrInfo& reason) {
  reason.MarkHandled();
  uint64_t leftOut = 0;
  const std::shared_ptr<JsonTcpManager> owner = _manager.lock();
  // The limiter belongs to the manager, so without one there is nowhere to count and nothing is
  // reported.
  if (!owner) return;
  // Counted per peer host, as the line names the peer.
  RepeatLimiter& line = owner->UnreadableFramesLine().For(SenderKey(GetRemoteAddress()));
  if (!line.Admit(leftOut)) return;
  // Reported through the debug log when dropped; the count left out after it is said there too.
  ErrInfo report = ERR_INFO(kReadWhere);
  std::wstring text = GetPeerId() + L": " + what;
  if (!reason.IsOk()) text += L": " + reason.GetText();
  line.Keep(_log, 0, text);
  report.SetText(text + LeftOutSuffix(leftOut));
}

// Only reported: the reader goes on with the next frame, so one bad text does not cost the link.
void JsonTcpConnect::OnJsonError(ErrInfo error) { ReportUnreadable(L"JSON parse error", error); }

// The text is valid only during this call, so the message is built here at once. A value that
// makes no message is reported and dropped, and the link stays open.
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
  // Moved, not copied, which the sink's contract allows; the reader does not need the bytes
  // afterwards.
  if (!attachment.empty()) message->SetAttachment(std::move(attachment));
  Deliver(JsonMsgPtr(std::move(message)));
}

void JsonTcpConnect::Deliver(JsonMsgPtr message) {
  // An acknowledged id of 0 marks a message that is no reply. A reply nobody waits for, say one
  // that came after the time-out, goes on to the receiver like any other message.
  if (message->GetAckMsgId() != 0 && CompleteRequest(message)) return;
  const std::shared_ptr<JsonTcpManager> owner = _manager.lock();
  IJsonTcpReceiver* receiver = owner ? owner->GetParams().Receiver : nullptr;
  if (receiver == nullptr || IsIdle(*message)) return;
  if (LogsAt(4)) Log(4, L"<== recv: " + message->ToLogText());
  receiver->OnMessage(shared_from_this(), message);
}

// The pipe is copied under the lock and pushed to outside it, so code that runs within Push can
// change this link's pipes without deadlock. With no in pipe set, the packet is dropped.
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
