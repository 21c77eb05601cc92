#pragma once
// The settings of a server's two control links, given to the two-link client at set-up.

#include <cstdint>
#include <string>

namespace Network {

// One link: from which local address to which server, plain or TLS, and the packet pipes that
// carry audio over it as binary frames.
struct JsonLinkConfig {
  std::wstring LocalAddress;   // empty: any
  std::wstring ServerAddress;  // empty: the link is not configured and never connects
  uint32_t TcpPort = 0;
  bool Secure = false;
  std::wstring ReceivePipe;    // empty: none
  std::wstring SendPipe;       // empty: none

  bool operator==(const JsonLinkConfig&) const = default;
};

struct JsonDoubleLinkConfig {
  JsonLinkConfig Link0;
  JsonLinkConfig Link1;

  bool operator==(const JsonDoubleLinkConfig&) const = default;
};

}  // namespace Network
