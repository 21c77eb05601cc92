#pragma once
// A UDP endpoint that carries exactly one JSON message per datagram: the text, a NUL and the
// attachment bytes. No acknowledgement, retry or queueing (JsonUdpConnect adds them).

#include <cstdint>

#include "foundation/errors/err_info.h"
#include "links/json_msg/json_msg.h"
#include "net/sock_addr.h"
#include "units/json_udp/json_udp_receiver.h"

namespace Network {

struct JsonUdpManagerParams {
  // Gets every message, send completion and error; not owned, may be null.
  IJsonUdpReceiver* Receiver = nullptr;
  // Makes the received types beyond the common ones; not owned, may be null.
  const IJsonMsgFactory* Factory = nullptr;
  // Asked before every send; not owned, may be null.
  IJsonUdpSendFilter* SendFilter = nullptr;
  // Where a send that names no destination goes; unset: nowhere.
  SockAddr DefaultSendAddr;
  // Bound to (port 0: any).
  SockAddr LocalAddr;
  // The socket may send to broadcast addresses.
  bool Broadcast = false;
  // Datagrams from another host than the default send address's are dropped before they are
  // read, and counted: a link to one peer, which may answer from any of its ports. No effect
  // while the default send address is unset.
  bool OnlyFromDefaultHost = false;
  // The local address may be bound beside another socket of the same port that allows it too
  // (a wildcard one included).
  bool ReuseAddress = false;
  // The largest datagram sent or received.
  uint32_t MaxDatagramSize = 1472;
  // The largest attachment a received message may declare; a larger one is a bad message,
  // refused before anything is sized from it. Unit messages carry none.
  uint32_t MaxReceivedAttachment = 64 * 1024;
};

class IJsonUdpManager {
 public:
  IJsonUdpManager() = default;
  IJsonUdpManager(const IJsonUdpManager&) = delete;
  IJsonUdpManager& operator=(const IJsonUdpManager&) = delete;
  virtual ~IJsonUdpManager() = default;

  // Stops, then keeps a copy of the parameters.
  virtual ErrInfo Init(const JsonUdpManagerParams& params) = 0;
  // Stops, then opens and binds the socket; on failure the socket's error, stopped.
  virtual ErrInfo Start() = 0;
  // Closes the socket; once it returns the receiver hears nothing more from the socket side.
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  virtual ErrInfo SetDefaultSendAddr(const SockAddr& address) = 0;
  // Where the socket is bound while started (with the port the system gave a bind to port 0);
  // the parameters' local address otherwise.
  virtual SockAddr GetLocalAddr() const = 0;
  virtual SockAddr GetDefaultSendAddr() const = 0;
  // Sends one message as one datagram now, on the calling thread, to `destination` or (unset)
  // the default address: "Bad socket" when not started, "Bad send address" without either
  // address, the packet writer's error when the message does not fit a datagram.
  virtual ErrInfo SendDirect(const JsonMsgPtr& message, const SockAddr& destination) = 0;
};

}  // namespace Network
