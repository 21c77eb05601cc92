#pragma once
// The client of the redundant server pair: one two-link client for server A and one for B,
// each switched on and off as the owner asks, messages sent to and popped from one server, and
// every link event reported with the server's letter and its link states. It does not choose
// the active server; its owner does.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "links/double_link/json_double_tcp_client_interface.h"
#include "links/redundancy_enums.h"

namespace Network {
class INetManager;
class PacketPipeManager;
}  // namespace Network

namespace Redundancy {

// The server, the event, and that server's link states (bit 0 link 0, bit 1 link 1). Reports of
// link changes from different threads may come in any order, but the last one holds the states
// the links settled in.
using JsonLinkEventCallback = std::function<void(RedundancyRole server, Network::JsonMsgChanEvent event, uint32_t linkStates)>;

struct JsonDoubleServerClientParams {
  std::wstring Name;
  uint64_t ReceiveTimeoutMs = 0;
  uint64_t SendTimeoutMs = 0;
  const Network::IJsonMsgFactory* MessageFactory = nullptr;
  JsonLinkEventCallback LinkEventCallback;
  std::shared_ptr<Network::PacketPipeManager> PipeManager;
  // Request types one answer serves however many came, and the servers' state messages
  // (JsonDoubleTcpClientParams).
  std::vector<std::wstring> CoalescedRequests;
  std::vector<Network::StateMessageType> StateMessages;
};

// The links of server A (A0, A1), then those of server B (B0, B1).
struct JsonDoubleServerLinkConfig {
  Network::JsonDoubleLinkConfig A;
  Network::JsonDoubleLinkConfig B;

  bool operator==(const JsonDoubleServerLinkConfig&) const = default;
};

// Server arguments other than A and B select nothing. Callbacks come on the socket loop's
// thread, on the process timer thread, or on the thread that switches a server off. From a
// callback the owner may call Send, PopIncoming, the time-outs, IsConnected and GetLinkStates;
// set-up, switching, clean-up and SetBinaryEnabled belong to the owner's own thread (they may
// wait for a socket that the calling loop thread holds).
class IJsonDoubleServerClient {
 public:
  static std::shared_ptr<IJsonDoubleServerClient> Create(Network::INetManager& loop,
                                                         const JsonDoubleServerClientParams& params);

  virtual ~IJsonDoubleServerClient() = default;
  // Stores the four links' settings, switching both servers off first when set up before; starts
  // no link.
  virtual ErrInfo SetupConnections(ErrInfo& error, const JsonDoubleServerLinkConfig& settings) = 0;
  // True when the server's state now equals the request; false for a request equal to the
  // current state, an unknown server, or a switch-on that failed.
  virtual bool ControlLinkToServer(RedundancyRole server, bool on) = 0;
  // To the server's links while it is on.
  virtual void SetTimeouts(RedundancyRole server, const Network::JsonTcpTimeouts& timeouts) = 0;
  // The server's links' time-outs while it is on, else zeros.
  virtual Network::JsonTcpTimeouts GetTimeouts(RedundancyRole server) = 0;
  // To the server's client, on or off.
  virtual void SetBinaryEnabled(RedundancyRole server, bool send, bool receive) = 0;
  // Switches both servers off.
  virtual void CleanupConnections() = 0;
  // Posts on both links of the server; false while it is off.
  virtual bool Send(const Network::JsonMsgPtr& message, RedundancyRole server) = 0;
  // Answers a request of the server on both its links, one answer of `type` waiting per link
  // (IJsonDoubleTcpClient::SendAnswer); false while the server is off.
  virtual bool SendAnswer(const std::wstring& type, const Network::IJsonTcpConnect::AnswerMaker& make,
                          RedundancyRole server) = 0;
  // The server's oldest received message while it is on, else null.
  virtual Network::JsonMsgPtr PopIncoming(RedundancyRole server) = 0;
  // Bits 0-1 select links A0 and A1, bits 2-3 links B0 and B1: true when every server the mask
  // selects has a selected link up (and the mask selects some link).
  virtual bool IsConnected(uint32_t mask) = 0;
  // Bit 0 A0, bit 1 A1, bit 2 B0, bit 3 B1 connected; a server that is off gives 0.
  virtual uint32_t GetLinkStates() = 0;
};

}  // namespace Redundancy
