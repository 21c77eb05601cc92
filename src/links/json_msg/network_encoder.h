#pragma once
// An optional transform of a link's traffic: applied to every packet before it is sent and to
// every received JSON text before it is parsed. A link is given one, or none, when its manager
// is made; the service makes its links without one.

#include <string>

#include "foundation/errors/err_info.h"
#include "net/packet.h"

namespace Network {

class INetworkEncoder {
 public:
  virtual ~INetworkEncoder() = default;
  // Transforms an outgoing packet in place.
  virtual ErrInfo Encode(Packet& packet) = 0;
  // Fills `decoded` with the decoded form of one received text (the bytes between two NULs).
  virtual ErrInfo Decode(const std::string& text, std::string& decoded) = 0;
};

}  // namespace Network
