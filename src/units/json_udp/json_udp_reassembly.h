#pragma once
// Puts split messages back together on the receiving side of a JSON datagram connection. A
// message whose attachment arrived short becomes the pending leader; "attach" parts from the
// leader's sender, naming the leader's id, fill it in order; anything else while a leader is
// pending drops the leader and what caused it. The datagram reader has already sized the
// leader's attachment to its declared length, within the connection's limit.
//
// One thread (the socket loop's service thread) uses an instance.

#include <cstdint>

#include "links/json_msg/json_msg.h"
#include "net/sock_addr.h"

namespace Network {

class JsonMsgAtt;

class JsonUdpReassembly {
 public:
  // A received message, with its sender, as it is to be passed on.
  struct Complete {
    JsonMsgPtr message;  // null: nothing complete yet (or the message was dropped)
    SockAddr from;
  };

  // Takes one received message that is not an "ack".
  Complete Take(const JsonMsgPtr& message, const SockAddr& from);

  bool HasPendingLeader() const noexcept { return _leader != nullptr; }

 private:
  // Appends a part to the pending leader; false when it does not belong there.
  bool Append(const JsonMsgAtt& part, const SockAddr& from);

  JsonMsgPtr _leader;
  SockAddr _leaderFrom;
  uint32_t _nextPart = 0;
};

}  // namespace Network
