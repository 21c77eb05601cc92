#pragma once
// The server message controller's view of the client of the redundant server pair: two control
// links to each of servers A and B, switched on and off per server, a message posted on both
// links of a server, the received messages popped per server, and one callback for link changes
// and arrivals. The operations are those of the double-server links client, so that client
// serves here as it is; tests put a recording client in its place.
//
// Threads: the owner calls every operation on its own thread (the brain thread); the callback
// comes on the links' socket loop thread (or on the thread that cleans the links up) and may
// call PopIncoming.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/errors/err_info.h"
#include "links/json_msg/json_msg.h"

namespace Network {
class INetManager;
class PacketPipeManager;
}  // namespace Network

namespace QorIngest {

// The settings of one control link.
struct ServerLinkConfig {
  std::wstring localAddress;   // empty: any
  std::wstring serverAddress;  // empty: the link is not configured and never connects
  uint16_t port = 0;
  bool secure = false;         // TLS
  std::wstring recvPipe;       // the packet pipe that receives the link's binary frames
  std::wstring sendPipe;       // the packet pipe whose packets the link sends as binary frames

  bool operator==(const ServerLinkConfig&) const = default;
};

// Links A0, A1, B0, B1: [server][link].
using ServerPairLinkConfig = std::array<std::array<ServerLinkConfig, 2>, 2>;

// What the links callback reports.
enum class ServerLinkEvent : uint32_t {
  Nothing = 0,
  ConnectionState = 1,  // the server's link states changed
  IncomingMessage = 2,  // the server has messages to pop
};

// (server index, event, the server's link states: bit 0 link 0 connected, bit 1 link 1).
using ServerLinkCallback = std::function<void(uint32_t server, ServerLinkEvent event, uint32_t linkStates)>;

struct ServerLinksParams {
  std::wstring name;
  ServerLinkCallback callback;
  uint64_t inMsgTimeoutMs = 0;
  uint64_t outMsgTimeoutMs = 0;
  const Network::IJsonMsgFactory* factory = nullptr;  // the types beyond the common messages
  std::shared_ptr<Network::PacketPipeManager> pipes;  // may be empty
};

class IServerLinks {
 public:
  virtual ~IServerLinks() = default;
  // Keeps the settings of all four links; a server switched on later uses them. Switches both
  // servers off first when settings were given before.
  [[nodiscard]] virtual ErrInfo SetupConnections(const ServerPairLinkConfig& config) = 0;
  // Starts or stops the server's two links; true when the server's state now is the one asked
  // for after a change, false when nothing changed or the start failed.
  virtual bool ControlLinkToServer(uint32_t server, bool on) = 0;
  // Both servers off.
  virtual void CleanupConnections() = 0;
  // Posts the message on both links of the server without waiting for a reply; false when the
  // server is off or both posts failed.
  virtual bool Send(const Network::JsonMsgPtr& message, uint32_t server) = 0;
  // The server's oldest received message; null when there is none or the server is off.
  virtual Network::JsonMsgPtr PopIncoming(uint32_t server) = 0;
};

// Makes the links client on a socket loop, which outlives it; null when none can be made.
using ServerLinksFactory =
    std::function<std::shared_ptr<IServerLinks>(Network::INetManager& loop, ServerLinksParams params)>;

}  // namespace QorIngest
