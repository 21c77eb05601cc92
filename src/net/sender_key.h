#pragma once
// The key under which a SenderRepeatLimiter counts the lines a peer causes: the peer's host (its
// IPv4 address), so that a host's count is never said on a line that names another host. A
// sender with no address (a peer's error report names none) has a key of its own.

#include <netinet/in.h>

#include <cstdint>

#include "net/sock_addr.h"

namespace Network {

inline uint64_t SenderKey(const SockAddr& sender) noexcept {
  const sockaddr_in& address = sender.GetSockAddrIn();
  if (address.sin_family != AF_INET) return 1;
  return (uint64_t{1} << 32) | ntohl(address.sin_addr.s_addr);
}

}  // namespace Network
