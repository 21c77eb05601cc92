#pragma once
// Two control links to one server presented to the owner as one channel: both links connect
// and reconnect on their own, every message goes out on both, a message the server sent on both
// arrives once, and the owner hears of link changes and arrivals through one callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "links/double_link/json_link_config.h"
#include "links/double_link/json_msg_chan_event.h"
#include "links/json_msg/json_msg.h"
#include "links/json_tcp/json_tcp_connect_interface.h"

namespace Network {

class INetManager;
class PacketPipeManager;

// Called on the socket loop's thread, the process timer thread or the owner's thread (see
// JsonDoubleTcpClient), with no lock of the client held. It may send, pop and read the link
// states; SetupConnections, CleanupConnections and SetBinaryEnabled belong to the owner's
// thread, since they may wait to close a socket that the calling loop thread holds.
using JsonMsgChanCallback = std::function<void(JsonMsgChanEvent event)>;

// A type of the server's messages that carries its state (see ReceivedMessages): never the one
// dropped while the received messages are full. `Supersedes` (called on the socket loop's thread
// with the client's Queue lock held; it must not call into the client) tells whether a newer
// message of the type says all that a waiting one says, so that handling the newer alone leaves
// the state as handling both would; empty: each one counts.
struct StateMessageType {
  using Test = std::function<bool(const JsonMsg& newer, const JsonMsg& waiting)>;
  std::wstring Type;
  Test Supersedes;
};

struct JsonDoubleTcpClientParams {
  std::wstring Name;
  uint64_t ReceiveTimeoutMs = 0;
  uint64_t SendTimeoutMs = 0;
  const IJsonMsgFactory* MessageFactory = nullptr;     // may be null
  JsonMsgChanCallback ChannelCallback;                 // may be empty
  std::shared_ptr<PacketPipeManager> PipeManager;      // may be empty: no pipes
  // Types of the server's requests that one answer serves however many came (see
  // IJsonTcpConnect::PostAnswer): while one of such a type waits to be popped, another one is
  // counted and dropped, so that a flood of them never fills the received messages.
  std::vector<std::wstring> CoalescedRequests;
  // The server's state messages: while the received messages are full they take the room of
  // the others, and a newer one replaces the waiting one it supersedes.
  std::vector<StateMessageType> StateMessages;
};

class IJsonDoubleTcpClient {
 public:
  static constexpr size_t kMaxIncoming = 1000;

  // The client with its engine started; nothing is connected before SetupConnections.
  static std::shared_ptr<IJsonDoubleTcpClient> Create(INetManager& loop, const JsonDoubleTcpClientParams& params);

  // Waits for callbacks in flight; none runs afterwards.
  virtual ~IJsonDoubleTcpClient() = default;
  // Starts both links (cleaning up a previous set-up first). Fails only without an engine; links
  // that cannot connect yet keep trying.
  virtual ErrInfo SetupConnections(ErrInfo& error, const JsonDoubleLinkConfig& config) = 0;
  // Closes both links and stops trying; raises one ConnectionState when a link was up.
  virtual void CleanupConnections() = 0;
  virtual void SetTimeouts(const JsonTcpTimeouts& timeouts) = 0;
  // Link 0's connection's, else link 1's, else zeros.
  virtual JsonTcpTimeouts GetTimeouts() = 0;
  // For the current connections and every later one.
  virtual void SetBinaryEnabled(bool send, bool receive) = 0;
  // Posts on both links. False before set-up, or when both links hold a connection and both
  // posts failed; a link without a connection counts as success.
  virtual bool SendMessage(const JsonMsgPtr& message) = 0;
  // Answers a request of the server on both links (IJsonTcpConnect::PostAnswer): on a link where
  // an answer of `type` waits, the request is counted and served by it; `make` is called at most
  // once. The same results as SendMessage.
  virtual bool SendAnswer(const std::wstring& type, const IJsonTcpConnect::AnswerMaker& make) = 0;
  // The oldest received message, or null. At most kMaxIncoming wait, at most one of each
  // coalesced request type, and no state message that a newer one supersedes; a server that
  // sends more before the owner pops them loses the newest of its other messages, or one of them
  // for a state message (counted, and logged about once a second).
  virtual JsonMsgPtr PopIncoming() = 0;
  // Set up, and link 0 connected with mask bit 0 or link 1 connected with mask bit 1.
  virtual bool IsConnected(uint32_t mask) = 0;
  // Bit 0: link 0 connected, bit 1: link 1; 0 when not set up.
  virtual uint32_t GetLinkStates() = 0;
};

}  // namespace Network
