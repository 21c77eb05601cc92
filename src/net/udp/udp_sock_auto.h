#pragma once
// A UDP socket for endpoints that may not be openable when their owner opens them (an address
// not yet on the machine, a port still taken): it wraps an inner UDP socket and, when opening
// that fails, returns the error and leaves the socket with the process-wide opener, whose thread
// tries the open again every 5 seconds until it succeeds or the owner closes the socket. Sends
// fail with "Send() - socket not opened" meanwhile. Once open, the inner socket's failures go to
// the receiver as for any UDP socket and start no new open.
//
// Owners open, close, set the destination and send from any thread; the opener's thread makes
// the attempts. Lock order: the opener's mutex before a socket's mutex; an inner socket's mutex before
// this socket's (receiver callbacks ask for the active socket), so no inner call runs under ours
// once the inner socket is open.

#include <memory>
#include <mutex>
#include <string>

#include "foundation/statistics/error_state.h"
#include "net/udp/udp_sock_interface.h"

class IDebugLog;

namespace Network {

class UdpSockAuto final : public IUdpSock, public std::enable_shared_from_this<UdpSockAuto> {
 public:
  // A self-reopening socket whose inner sockets are made on `loop`.
  static std::shared_ptr<IUdpSock> Create(INetManager& loop);

  explicit UdpSockAuto(INetManager& loop);
  ~UdpSockAuto() override;

  INetManager* GetNetManager() const override;
  // The first open's result; on failure the socket keeps trying in the background.
  ErrInfo Open(const UdpSockOpenParams& params) override;
  // Closes and drops the inner socket, and ends a pending re-open.
  void Close() override;
  ErrInfo SetSendAddr(const SockAddr& address) override;
  ErrInfo Send(PacketPtr packet, const SockAddr& destination) override;
  ErrInfo Send(SharedPacketPtr packet, const SockAddr& destination) override;
  ErrInfo Send(const void* data, size_t length, const SockAddr& destination) override;
  const UdpSockOpenParams& GetOpenParams() const override { return _params; }
  // The inner socket, which receiver callbacks name as their source; null while not open.
  IUdpSock* GetActiveSock() override;
  // Those of the inner socket open now; 0 while none is.
  uint64_t GetDroppedReceives() const override;

  // One re-open attempt (the opener's thread). True when the socket needs no further attempt.
  bool TryOpen();

 private:
  // A new inner socket opened with the stored record, its result fed to the open error state.
  std::shared_ptr<IUdpSock> OpenInner(ErrInfo& result);
  // The inner socket, or the "Send() - socket not opened" error fed to the send error state.
  std::shared_ptr<IUdpSock> InnerForSend(ErrInfo& result);
  void Log(const std::wstring& text) const;

  INetManager& _loop;
  const std::shared_ptr<IDebugLog> _debugLog;
  const bool _logging;
  mutable std::mutex _mutex;
  std::shared_ptr<IUdpSock> _inner;
  UdpSockOpenParams _params;
  bool _reopenRequested = false;
  std::wstring _prefix;
  ErrorState _sendErrors;
  ErrorState _openErrors;
};

}  // namespace Network
