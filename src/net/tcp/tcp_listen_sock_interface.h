#pragma once
// The listening socket of a JSON server as its owner sees it: the parameter record, the socket
// and the owner's callbacks, which run on the listening socket's loop's service thread (for a TLS
// connection, on the new connection's loop once its handshake is done).

#include <memory>

#include "foundation/errors/err_info.h"
#include "net/tcp/tcp_sock_interface.h"

namespace Network {

class INetManager;
class ITcpListenSockManager;

struct TcpListenSockParams {
  // For accepted connections; its LocalAddr is the address to listen on and its load weight
  // counts for the listening socket too.
  TcpSockParams SockParams;
  // Says who owns each accepted connection.
  std::weak_ptr<ITcpListenSockManager> Owner;
};

class ITcpListenSock {
 public:
  ITcpListenSock() = default;
  ITcpListenSock(const ITcpListenSock&) = delete;
  ITcpListenSock& operator=(const ITcpListenSock&) = delete;
  virtual ~ITcpListenSock() = default;

  virtual INetManager* GetNetManager() const = 0;
  // Listens on the record's local address. Fails, changing nothing, on a socket that listens.
  // The error is not marked handled.
  [[nodiscard]] virtual ErrInfo Open(const TcpListenSockParams& params) = 0;
  // Stops listening; connections accepted earlier stay as they are.
  virtual void Close() = 0;
  // The address it listens on, with the port the system chose when asked for port 0; unset
  // while it does not listen.
  virtual SockAddr GetBoundAddress() const = 0;
};

class ITcpListenSockManager {
 public:
  virtual ~ITcpListenSockManager() = default;
  // Who is to own a new connection; an empty or expired reference refuses it (it is closed).
  virtual std::weak_ptr<ITcpSockManager> OnAccept(ITcpListenSock* listener, std::shared_ptr<ITcpSock> socket) = 0;
  virtual void OnError(ITcpListenSock* listener, ErrInfo error) = 0;
};

}  // namespace Network
