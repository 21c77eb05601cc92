#pragma once
// The owner's side of a set of JSON control links: the receiver of every link event and message,
// the settings given at Init, and the manager that makes outgoing links, accepts incoming ones
// and, on the owner's 1000 ms tick, cuts silent peers, keeps quiet links alive with "idle" and
// frees closed links.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/errors/err_info.h"
#include "links/json_msg/json_msg.h"
#include "links/json_msg/json_msg_stream_parser.h"
#include "links/json_tcp/json_tcp_connect_interface.h"
#include "net/sock_addr.h"

namespace Network {

// Implemented by the owner of a manager. The link calls come on the socket loop's thread while
// the link's socket is locked (the owner may post on or close the link from them), except a cut
// by the manager's tick, whose OnDisconnected comes on the thread that calls OnTimer.
class IJsonTcpReceiver {
 public:
  // The listening socket accepted a peer.
  virtual void OnIncomingConnect(const JsonTcpConnectPtr& connect) = 0;
  // An outgoing link's socket connected.
  virtual void OnConnected(const JsonTcpConnectPtr& connect) = 0;
  // The socket closed, or the tick cut the link.
  virtual void OnDisconnected(const JsonTcpConnectPtr& connect) = 0;
  // A message arrived that no waiting request took ("idle" never comes here).
  virtual void OnMessage(const JsonTcpConnectPtr& connect, const JsonMsgPtr& message) = 0;
  // The socket reported an error (only while the manager is started); the link closes after it.
  virtual void OnError(const JsonTcpConnectPtr& connect, ErrInfo error) = 0;

 protected:
  ~IJsonTcpReceiver() = default;
};

struct JsonTcpManagerParams {
  // A connected link that receives nothing for this long is cut; 0: never.
  uint64_t ReceiveTimeoutMs = 0;
  // A link that sent no message for this long is sent "idle"; 0: never.
  uint64_t SendTimeoutMs = 0;
  // Not owned; outlives the manager's links (Stop the manager first). May be null.
  IJsonTcpReceiver* Receiver = nullptr;
  // Makes the messages beyond the common types; not owned; may be null.
  const IJsonMsgFactory* Factory = nullptr;
  // What a peer may announce: a longer text or a larger attachment closes its link.
  JsonMsgStreamLimits Limits;
};

class IJsonTcpManager {
 public:
  IJsonTcpManager() = default;
  IJsonTcpManager(const IJsonTcpManager&) = delete;
  IJsonTcpManager& operator=(const IJsonTcpManager&) = delete;
  // Stops the manager.
  virtual ~IJsonTcpManager() = default;

  // The value given at creation.
  virtual uint64_t GetUserValue() const = 0;
  // Stores the settings; before Start and before the first link, whose time-outs are copied when
  // it is made. With both time-outs set, a send time-out of at least half the receive time-out
  // becomes half of it, so a quiet peer hears "idle" before it would cut the link.
  virtual ErrInfo Init(const JsonTcpManagerParams& params) = 0;
  // Lets accepted peers in and socket errors through to the receiver; outgoing links and the
  // tick work without it.
  virtual ErrInfo Start() = 0;
  // Stops listening and closes every link.
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  // An outgoing link to `remote` (bound to `local` when set) over TCP or TLS; a TLS client checks
  // the server's certificate against `hostName` (the configured host text; empty: the address).
  // `connect` is set on success and left empty on failure. The receiver hears OnConnected once
  // the socket connects.
  virtual ErrInfo CreateClientConnect(JsonTcpConnectPtr& connect, const SockAddr& local, const SockAddr& remote,
                                      const std::wstring& peerId, bool secure, const std::wstring& hostName) = 0;
  // Listens on `local` (after stopping a listening socket there may be) for plain or TLS peers.
  virtual ErrInfo StartListen(const SockAddr& local, bool secure) = 0;
  virtual void StopListen() = 0;
  // The owner's 1000 ms tick: frees links closed more than 10 s ago, cuts silent or disconnected
  // peers, posts one "idle" to every quiet link.
  virtual void OnTimer() = 0;
};

using JsonTcpManagerPtr = std::shared_ptr<IJsonTcpManager>;

}  // namespace Network
