#pragma once
// How the loops make TLS sockets without knowing the TLS layer: the TLS layer installs its maker
// once at start-up, before a loop makes a secure socket. Until then a loop's CreateTcpSecureSock
// gives nothing and a listening socket refuses TLS connections. Thread-safe.

#include <functional>
#include <memory>

#include "net/tcp/tcp_sock_interface.h"
#include "platform/sockets/socket.h"

namespace Network {

class INetManagerImpl;
class TcpSock;

struct SecureSockMaker {
  // An outgoing TLS socket (client role) of the loop.
  std::function<std::shared_ptr<TcpSock>(INetManagerImpl* loop)> makeClient;
  // An accepted TLS connection (server role), Connected, with the listener's parameters.
  std::function<std::shared_ptr<TcpSock>(INetManagerImpl* loop, platform::Socket accepted, const TcpSockParams& params)>
      makeServer;
};

void SetSecureSockMaker(SecureSockMaker maker);
SecureSockMaker GetSecureSockMaker();

}  // namespace Network
