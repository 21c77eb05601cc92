#pragma once
// The owner's side of a JSON datagram endpoint (JsonUdpManager) and of its acknowledged form
// (JsonUdpConnect): the receiver of messages, completions and errors, and the optional filter
// asked before each send.

#include <memory>

#include "foundation/errors/err_info.h"
#include "links/json_msg/json_msg.h"
#include "net/sock_addr.h"

namespace Network {

class IJsonUdpManager;

class IJsonUdpReceiver {
 public:
  virtual ~IJsonUdpReceiver() = default;
  // A sent message is done: the plain manager calls it after each successful send, the
  // acknowledged connection once the peer has acknowledged the whole message.
  virtual void OnAck(IJsonUdpManager* source, const JsonMsgPtr& message) = 0;
  // A message arrived from `from`.
  virtual void OnMessage(IJsonUdpManager* source, const JsonMsgPtr& message, const SockAddr& from) = 0;
  // An error of the endpoint; the callee owns it.
  virtual void OnError(IJsonUdpManager* source, ErrInfo error) = 0;
};

// Asked before every send whether the datagram may go out; `destination` is the send's argument
// as passed (possibly unset).
class IJsonUdpSendFilter {
 public:
  virtual ~IJsonUdpSendFilter() = default;
  virtual bool AllowSend(IJsonUdpManager* source, const JsonMsgPtr& message, const SockAddr& destination) = 0;
};

}  // namespace Network
