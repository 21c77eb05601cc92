#pragma once
// A TCP listening socket: one accepted connection per ACCEPT event, made a plain TCP socket or,
// with AcceptTls, a TLS socket in the server role; placed on the least-loaded loop when its own
// loop belongs to a multi-loop manager; and handed to the owner, who says who owns it. A TLS
// connection is handed over only once its handshake is done.

#include <memory>
#include <mutex>

#include "foundation/statistics/repeat_limiter.h"
#include "net/socket/base_sock.h"
#include "net/tcp/tcp_listen_sock_interface.h"

namespace Network {

class TcpSock;

class TcpListenSock final : public ITcpListenSock, public BaseSock, public std::enable_shared_from_this<TcpListenSock> {
 public:
  // Made by the loop's CreateTcpListenSock, which also puts it into the loop's table.
  static std::shared_ptr<TcpListenSock> Create(INetManagerImpl* loop);

  explicit TcpListenSock(INetManagerImpl* loop);
  ~TcpListenSock() override;

  INetManager* GetNetManager() const override;
  ErrInfo Open(const TcpListenSockParams& params) override;
  void Close() override;
  SockAddr GetBoundAddress() const override;

  std::shared_ptr<BaseSock> GetSharedPtr() override { return shared_from_this(); }
  int32_t GetKind() const override { return kSocketKindTcpListen; }
  uint32_t GetEventMask() const override { return kSockEventAccept; }
  bool HandleSocketEvents(uint32_t events) override;
  uint32_t GetLoadWeight() const override { return _params.SockParams.LoadWeight; }
  void NotifyOwnerError(ErrInfo error) override;
  void NotifyOwnerClose(ErrInfo error) override { (void)error; }

 private:
  // Accepts one waiting connection and puts it into service; false when none was taken.
  bool AcceptOne();
  // Gives an accepted socket the owner the listen owner names, or closes it when there is none.
  // True when the socket got an owner.
  bool HandOver(const std::shared_ptr<TcpSock>& socket);
  std::shared_ptr<ITcpListenSockManager> GetListenOwner() const;

  TcpListenSockParams _params;
  // Guards _params.Owner alone, a leaf: a TLS connection asks for the listen owner on its own
  // loop's thread while it holds its own lock.
  mutable std::mutex _ownerMutex;
  // The lines of failed accepts and of connections the loop cannot serve, about one a second: a
  // peer can connect and reset at a high rate, and a process out of descriptors fails each
  // accept the listening socket reports.
  RepeatLimiter _failedAcceptsLine;
  RepeatLimiter _unservedLine;
  // Shared by every connection this socket accepts.
  const std::shared_ptr<RepeatLimiter> _receiveErrorsLine = std::make_shared<RepeatLimiter>();
};

}  // namespace Network
