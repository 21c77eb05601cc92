#pragma once
// One JSON control link over a TCP or TLS socket (see json_tcp_connect_interface.h). It reads the
// stream through a JsonFrameReader: JSON frames become messages, which answer waiting requests or
// go to the manager's receiver; binary frames go into the in pipe. Binary frames it sends pass a
// send-queue guard, so a stalled peer cannot pile up audio in the socket's queue. JSON frames
// pass a bound in bytes: beyond it they are refused and counted. Answers to the peer's requests
// wait apart, one per type, and enter the socket only while it holds little, so that when the
// queue fills they are held back first and the owner's own messages keep the room; the
// manager's tick, and every post, sends those that can go. Socket callbacks, and with them
// reading and the receiver's calls, run on the socket loop's thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/statistics/error_state.h"
#include "foundation/statistics/repeat_limiter.h"
#include "foundation/threads/named_mutex.h"
#include "links/json_msg/network_encoder.h"
#include "links/json_tcp/json_frame_reader.h"
#include "links/json_tcp/json_tcp_connect_interface.h"
#include "links/packet_pipe.h"
#include "net/sock_addr.h"

class IDebugLog;

namespace Network {

class JsonTcpManager;
class PacketPool;

// One request waiting for its reply; held by the waiting Send and the link's pending map.
struct JsonTcpRequest {
  explicit JsonTcpRequest(uint32_t id) : MsgId(id) {}

  const uint32_t MsgId;
  std::mutex Mutex;
  std::condition_variable Replied;
  JsonMsgPtr Reply;  // under Mutex; set once
};

class JsonTcpConnect final : public IJsonTcpConnect,
                             public ITcpSockManager,
                             public IPacketPipeReceiver,
                             public IPacketPipeSubscriber,
                             public IJsonFrameSink,
                             public std::enable_shared_from_this<JsonTcpConnect> {
 public:
  // Beyond this many packets in the socket's queue binary posts are refused until it has fallen
  // to kResumeQueueLength.
  static constexpr size_t kDrainQueueLength = 1000;
  static constexpr size_t kResumeQueueLength = 10;
  // JSON frames are refused while the socket holds this many bytes (and are let through into
  // an empty one whatever their size).
  static constexpr size_t kMaxQueuedBytes = 1u << 20;
  // An answer enters the socket only while the socket holds no more than this with it.
  static constexpr size_t kAnswerRoomBytes = 256u << 10;
  // Answers of this many types wait at most; one of yet another type is refused.
  static constexpr size_t kMaxWaitingAnswers = 8;

  // What became of the JSON frames: refused by the byte bound (or by a full TLS ring), answers
  // that served a request besides their own, and answers waiting now.
  struct FrameCounters {
    uint64_t RefusedFrames = 0;
    uint64_t CoalescedRequests = 0;
    size_t WaitingAnswers = 0;
  };

  // The only way to make a link: its manager does, for an outgoing socket not yet open or an
  // accepted one. Copies the manager's log, log prefix, time-outs and stream limits.
  static std::shared_ptr<JsonTcpConnect> Create(const std::weak_ptr<JsonTcpManager>& manager,
                                                std::shared_ptr<ITcpSock> socket, INetworkEncoder* encoder,
                                                bool outgoing);
  // Leaves both pipes and closes.
  ~JsonTcpConnect() override;

  // IJsonTcpConnect
  void SetPeerId(std::wstring peerId) override;
  std::wstring GetPeerId() const override;
  uint64_t GetUserValue() const override;
  void SetUserTag(uint32_t tag) override { _userTag.store(tag); }
  uint32_t GetUserTag() const override { return _userTag.load(); }
  std::shared_ptr<ITcpSock> GetSocket() const override { return _socket; }
  bool IsOutgoing() const override { return _outgoing; }
  TcpSockState GetSocketState() const override;
  void SetTimeouts(JsonTcpTimeouts timeouts) override;
  JsonTcpTimeouts GetTimeouts() const override;
  int64_t GetLastReceiveTime() const override { return _lastReceiveTime.load(); }
  int64_t GetLastSendTime() const override { return _lastSendTime.load(); }
  ErrInfo Post(const JsonMsg& message) override;
  ErrInfo PostAnswer(const std::wstring& type, const AnswerMaker& make) override;
  ErrInfo Post(SharedPacketPtr packet) override;
  ErrInfo Post(PacketPtr& packet) override;
  ErrInfo Send(const JsonMsg& request, JsonMsgPtr& reply) override;
  void Close() override;
  void SetMessageHook(MessageHook hook) override;
  void ResetMessageHook() override;
  bool CallMessageHook(const JsonMsgPtr& message) override;
  void SetBinaryEnabled(bool send, bool receive) override;
  void SetOutPipe(PacketPipeManager& pipes, std::wstring_view name) override;
  void SetInPipe(PacketPipeManager& pipes, std::wstring_view name) override;
  void ReleasePipes() override;

  // The peer's address (the socket's remote address) and the text that starts the link's lines.
  const SockAddr& GetRemoteAddress() const noexcept { return _remoteAddress; }
  const std::wstring& GetLogPrefix() const noexcept { return _logPrefix; }
  // Both clocks to now (the manager's tick, while the socket still connects).
  void RestartClocks();
  // Binary frames refused or dropped since the link was made: by the send-queue guard, while
  // closed, or by the socket (a full TLS ring).
  uint64_t GetRefusedBinPackets() const noexcept { return _refusedBinPackets.load(std::memory_order_relaxed); }
  FrameCounters GetFrameCounters() const;
  // Sends the waiting answers that fit now (the manager's tick: the peer may have read).
  void SendWaitingAnswers();

  // ITcpSockManager: each acts only for this link's own socket.
  void OnConnect(ITcpSock* socket) override;
  void OnDataReceived(ITcpSock* socket, const uint8_t* data, size_t size) override;
  void OnError(ITcpSock* socket, ErrInfo error) override;
  void OnClose(ITcpSock* socket, ErrInfo error) override;

  // The out pipe's offers.
  void OnPipePacket(PacketPtr& packet) override;
  void OnPipePacket(SharedPacketPtr packet) override;

  // This constructor is for Create's single allocation only.
  struct Token {};
  JsonTcpConnect(Token, const std::weak_ptr<JsonTcpManager>& manager, std::shared_ptr<ITcpSock> socket,
                 INetworkEncoder* encoder, bool outgoing);

 private:
  friend class JsonTcpManager;

  // Set by the manager before an outgoing socket opens (an accepted one knows its peer).
  void SetRemoteAddress(const SockAddr& address);

  // IJsonFrameSink: the reader's frames.
  void OnJsonFrame(const JSON::Value& value, std::vector<uint8_t>& attachment) override;
  void OnJsonError(ErrInfo error) override;
  void OnBinaryFrame(PacketPtr packet) override;

  // Tells the manager's receiver that the link is gone.
  void NotifyDisconnected();
  // A received message: the reply of a waiting request, or one for the receiver.
  void Deliver(JsonMsgPtr message);
  // Hands the reply to its waiting request; false when none waits for it.
  bool CompleteRequest(const JsonMsgPtr& reply);
  void RemoveRequest(const std::shared_ptr<JsonTcpRequest>& request);
  // The packet form of a message, encoded when the link has an encoder.
  ErrInfo MakePacket(const JsonMsg& message, bool request, SharedPacketPtr& packet) const;
  // One answer waiting for room in the socket.
  struct WaitingAnswer {
    std::wstring Type;
    SharedPacketPtr Packet;
  };
  // Whether the socket takes `size` more bytes while holding no more than `bound` with them; an
  // empty socket takes any frame.
  bool HasRoom(size_t size, size_t bound) const;
  // A JSON frame to the socket, never waiting (a full TLS ring refuses it); the refusal of a
  // frame the byte bound or the ring refused is counted and its line limited.
  // `refused` tells a refusal by the bound, whose line is written here, from a socket's failure.
  ErrInfo SendJsonFrame(const SharedPacketPtr& packet, const char* where, size_t bound, bool& refused);
  ErrInfo& RefuseJsonFrame(ErrInfo& result, const ErrData& refusal);

  // Why a binary frame cannot go now (the link closed, the frame too big, the send-queue guard),
  // or null when it can; moves the guard's draining state on.
  const ErrData* BinPacketRefusal(const Packet& packet);
  // A refused binary frame: counted, its error passed through the error state.
  ErrInfo& RefuseBinPacket(ErrInfo& result, const ErrData& refusal);
  // Queues the frame header and the payload on the socket; the result passes the error state.
  ErrInfo DoSendBinPacket(SharedPacketPtr packet);
  ErrInfo& PassErrorState(ErrInfo& result) { return _errorState.SetState(result); }

  bool IsOwnSocket(const ITcpSock* socket) const noexcept { return socket != nullptr && socket == _socket.get(); }
  // Writes the prefix and the text when verbose and the log's level reaches `level`.
  void Log(int level, const std::wstring& text) const;
  // The level-0 line of a failed post or request, `what` followed by the error's text, about once
  // a second with the count of those left out: a peer that goes away or leaves the connect
  // hanging makes every message posted meanwhile fail.
  void LogFailedSend(const wchar_t* what, const ErrInfo& error);
  // The debug-log line of a frame the peer sent that did not read, `what` and the reason, about
  // once a second for all the manager's links with the count left out: a peer can send
  // unreadable frames back to back, or on a new link each time.
  void ReportUnreadable(const std::wstring& what, const ErrInfo& reason);
  bool LogsAt(int level) const;
  static int64_t Now();

  // Reading, on the socket loop's thread only.
  JsonFrameReader _reader;

  const std::shared_ptr<ITcpSock> _socket;
  const std::weak_ptr<JsonTcpManager> _manager;
  INetworkEncoder* const _encoder;
  const bool _outgoing;
  SockAddr _remoteAddress;  // fixed before the link is shared
  std::wstring _logPrefix;  // likewise

  mutable std::mutex _peerIdMutex;
  std::wstring _peerId;
  std::atomic<uint32_t> _userTag{0};
  ErrorState _errorState{L""};
  RepeatLimiter _failedSends;
  RepeatLimiter _refusedFramesLine;
  std::atomic<bool> _open{true};

  NamedMutex _requestsMutex{L"JsonTcpConnect::RequestsMutex"};
  std::map<uint32_t, std::shared_ptr<JsonTcpRequest>> _requests;

  mutable std::mutex _timeoutsMutex;
  JsonTcpTimeouts _timeouts;
  std::atomic<int64_t> _lastReceiveTime;
  std::atomic<int64_t> _lastSendTime;

  std::mutex _hookMutex;
  MessageHook _hook;

  std::atomic<bool> _binarySend{true};
  std::atomic<bool> _binaryReceive{true};
  std::atomic<bool> _draining{false};
  std::atomic<uint64_t> _refusedBinPackets{0};
  std::atomic<uint64_t> _refusedFrames{0};
  std::atomic<uint64_t> _coalescedRequests{0};
  mutable std::mutex _answersMutex;  // a leaf: nothing is called under it
  std::deque<WaitingAnswer> _answers;
  std::atomic<size_t> _answersWaiting{0};
  // The binary frames' headers, used again once the socket has sent them.
  const std::shared_ptr<PacketPool> _frameHeaders;
  std::mutex _pipesMutex;  // a leaf but for the pipe calls made under it
  std::shared_ptr<PacketPipe> _outPipe;
  std::shared_ptr<PacketPipe> _inPipe;

  std::shared_ptr<IDebugLog> _log;
  std::wstring _managerPrefix;
  bool _verbose = false;
};

}  // namespace Network
