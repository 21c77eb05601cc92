#pragma once
// One JSON control link over a TCP or TLS socket as its owner sees it: messages posted without
// waiting or sent as requests that wait for their reply, binary frames for the audio packets of
// named packet pipes, the peer's id, an owner's tag, and the clocks and time-outs by which the
// link's manager cuts silent peers and keeps quiet links alive. Links are made only by a
// JsonTcpManager (json_tcp_manager.h). Every operation may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/errors/err_info.h"
#include "links/json_msg/json_msg.h"
#include "net/packet.h"
#include "net/tcp/tcp_sock_interface.h"

namespace Network {

class PacketPipeManager;

// The receive and send time-outs of a link in milliseconds; 0 switches one off.
struct JsonTcpTimeouts {
  uint64_t ReceiveMs = 0;
  uint64_t SendMs = 0;

  bool operator==(const JsonTcpTimeouts&) const = default;
};

class IJsonTcpConnect {
 public:
  // Takes a message (true) or leaves it to whoever comes next.
  using MessageHook = std::function<bool(const JsonMsgPtr& message)>;
  // Makes an answer to the peer's request when one has to be made; null: no answer.
  using AnswerMaker = std::function<JsonMsgPtr()>;

  // How long Send waits for its reply.
  static constexpr uint64_t kReplyTimeoutMs = 10000;

  IJsonTcpConnect() = default;
  IJsonTcpConnect(const IJsonTcpConnect&) = delete;
  IJsonTcpConnect& operator=(const IJsonTcpConnect&) = delete;
  virtual ~IJsonTcpConnect() = default;

  // The peer's id (empty until set); it also names the link's binary-send error state.
  virtual void SetPeerId(std::wstring peerId) = 0;
  virtual std::wstring GetPeerId() const = 0;
  // The value the manager was created with; 0 once the manager is gone.
  virtual uint64_t GetUserValue() const = 0;
  // A free value for the owner; 0 at creation.
  virtual void SetUserTag(uint32_t tag) = 0;
  virtual uint32_t GetUserTag() const = 0;
  virtual std::shared_ptr<ITcpSock> GetSocket() const = 0;
  // Made by CreateClientConnect (rather than accepted).
  virtual bool IsOutgoing() const = 0;
  virtual TcpSockState GetSocketState() const = 0;

  // Restarts both clocks and sets the time-outs (copied from the manager at creation).
  virtual void SetTimeouts(JsonTcpTimeouts timeouts) = 0;
  virtual JsonTcpTimeouts GetTimeouts() const = 0;
  // When bytes last arrived, and when a message was last handed to the socket: performance
  // counter ticks (foundation/time/perf_counter.h).
  virtual int64_t GetLastReceiveTime() const = 0;
  virtual int64_t GetLastSendTime() const = 0;

  // Sends the message as a JSON frame; no reply is awaited. Refused (and counted) while the
  // socket holds more than its bound of bytes: a peer that does not read grows nothing.
  virtual ErrInfo Post(const JsonMsg& message) = 0;
  // Answers a request of the peer with the answer of `type` that `make` makes. Answers wait
  // apart from the owner's messages, behind them and one per type: one enters the socket only
  // while it holds little, and a request that comes while an answer of its type waits is
  // answered by that one (counted; `make` is not called). Never waits.
  virtual ErrInfo PostAnswer(const std::wstring& type, const AnswerMaker& make) = 0;
  // Sends the packet as a binary frame (1 to 65535 bytes). Refused while the link is closed or
  // its socket's send queue drains after it grew beyond 1000 packets.
  virtual ErrInfo Post(SharedPacketPtr packet) = 0;
  // The same for an owned packet, taken (the pointer emptied) only when it is handed to the
  // socket; with binary send off it succeeds without touching the packet.
  virtual ErrInfo Post(PacketPtr& packet) = 0;
  // Sends the message as a request ("req":1) and waits up to kReplyTimeoutMs for the message
  // whose "ack_msg_id" names it, which `reply` receives. An "error" reply fails with its "txt"
  // (and is still given). Refused at once on the link's own socket thread, which is the thread
  // that would deliver the reply.
  virtual ErrInfo Send(const JsonMsg& request, JsonMsgPtr& reply) = 0;
  // Ends the link once: the manager lets go of it and the socket closes.
  virtual void Close() = 0;

  // A callable for the owner's use, called by CallMessageHook.
  virtual void SetMessageHook(MessageHook hook) = 0;
  virtual void ResetMessageHook() = 0;
  // True when a hook is set and takes the message.
  virtual bool CallMessageHook(const JsonMsgPtr& message) = 0;

  // Binary frames are sent, and received ones passed on, only while the matching flag is on
  // (both are at creation).
  virtual void SetBinaryEnabled(bool send, bool receive) = 0;
  // Packets pushed into the out pipe leave as binary frames; received binary frames are pushed
  // into the in pipe. An empty name leaves the current pipe without joining another.
  void SetPipes(PacketPipeManager& pipes, std::wstring_view outName, std::wstring_view inName) {
    SetOutPipe(pipes, outName);
    SetInPipe(pipes, inName);
  }
  virtual void SetOutPipe(PacketPipeManager& pipes, std::wstring_view name) = 0;
  virtual void SetInPipe(PacketPipeManager& pipes, std::wstring_view name) = 0;
  // Leaves the out pipe, then the in pipe.
  virtual void ReleasePipes() = 0;
};

using JsonTcpConnectPtr = std::shared_ptr<IJsonTcpConnect>;

}  // namespace Network
