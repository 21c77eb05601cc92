#pragma once
// The TCP (and TLS) stream socket as its owner sees it: the parameter record, the socket and the
// owner's callbacks. Callbacks run on the loop's service thread (data on the post-processing
// thread when the loop has one) while the socket's mutex is held, so an owner may send on or
// close its socket from a callback. Sends, and the state and queue queries, come from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/errors/err_info.h"
#include "net/packet.h"
#include "net/sock_addr.h"

namespace Network {

class INetManager;
class ITcpSockManager;

// What a TCP socket is opened with; a listening socket copies its own into every accepted socket.
struct TcpSockParams {
  // Bound to before connecting when set.
  SockAddr LocalAddr;
  // The peer to connect to; for an accepted socket, the peer that accept reported.
  SockAddr RemoteAddr;
  // The host the link was configured with (a name or an address): a TLS client checks the
  // server's certificate against it. Empty: the address of RemoteAddr.
  std::wstring HostName;
  // The largest packet Send(bytes) makes.
  uint32_t SendChunk = 8192;
  // The bytes asked of one receive, and the capacity of each received packet.
  uint32_t RecvSize = 8192;
  uint32_t LoadWeight = 1000;
  // Gets the socket's callbacks; may be empty.
  std::weak_ptr<ITcpSockManager> Owner;
  // Listening sockets only: accepted connections become TLS sockets in the server role.
  bool AcceptTls = false;
};

enum class TcpSockState : int32_t { Disconnected = 0, Connecting = 1, Connected = 2 };

class ITcpSock {
 public:
  ITcpSock() = default;
  ITcpSock(const ITcpSock&) = delete;
  ITcpSock& operator=(const ITcpSock&) = delete;
  virtual ~ITcpSock() = default;

  virtual INetManager* GetNetManager() const = 0;
  // Connects outward without blocking; OnConnect tells when the connection is usable. Fails on a
  // socket that is open. The error is not marked handled.
  [[nodiscard]] virtual ErrInfo Open(const TcpSockParams& params) = 0;
  // Drops what is queued and closes; the owner gets no callback for it.
  virtual void Close() = 0;
  // Queue output for the service thread; nothing is sent on the caller's thread. The packet is
  // shared with the caller, who must not change it afterwards. Errors come marked handled.
  [[nodiscard]] virtual ErrInfo Send(SharedPacketPtr packet) = 0;
  // The packets of one call are queued together, and the service thread writes the packets at the
  // front of the queue in one send (a TLS socket in one record): a frame given as its header and
  // its payload leaves in one segment where it fits.
  [[nodiscard]] virtual ErrInfo Send(const SharedPacketPtr* packets, size_t count) = 0;
  // The same for a real-time sender (audio over a link), which must never wait: packets the socket
  // cannot take at once (a full TLS ring, where Send would wait for room) are dropped and counted,
  // and the refusal allocates nothing.
  [[nodiscard]] virtual ErrInfo SendOrDrop(const SharedPacketPtr* packets, size_t count) = 0;
  // Copies the bytes into packets of at most the send chunk.
  [[nodiscard]] virtual ErrInfo Send(const void* data, size_t size) = 0;
  virtual TcpSockParams GetParams() const = 0;
  // Disconnected whenever the socket is not open.
  virtual TcpSockState GetState() const = 0;
  // The socket's free-text log line.
  virtual void LogText(const std::wstring& text) const = 0;
  virtual size_t GetSendQueueLength() const = 0;
  // The bytes waiting to be sent: what a peer that does not read leaves behind.
  virtual size_t GetSendQueueBytes() const = 0;
  virtual bool IsOpen() const = 0;
};

class ITcpSockManager {
 public:
  virtual ~ITcpSockManager() = default;
  virtual void OnConnect(ITcpSock* socket) = 0;
  // One received chunk of `size` bytes. The bytes are the socket's, valid during the call only:
  // the socket reads the next chunk into the same buffer.
  virtual void OnDataReceived(ITcpSock* socket, const uint8_t* data, size_t size) = 0;
  virtual void OnError(ITcpSock* socket, ErrInfo error) = 0;
  // A disconnection with its reason; reported as an error unless overridden.
  virtual void OnClose(ITcpSock* socket, ErrInfo error) { OnError(socket, std::move(error)); }
};

}  // namespace Network
