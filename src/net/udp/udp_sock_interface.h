#pragma once
// The UDP endpoint as its owners see it: the open record, the socket and the receiver that gets
// its datagrams, errors and close notices. RTP channels, the RTP graph and the JSON-on-UDP
// endpoints implement the receiver; receiver callbacks run on the loop's service thread (or its
// post-processing thread) while the socket's mutex is held, so a receiver may call back into its
// socket.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/errors/err_info.h"
#include "net/packet.h"
#include "net/sock_addr.h"

namespace Network {

class INetManager;
class IUdpReceiver;

// How a UDP socket is opened; kept by the socket until its next open, with LocalAddr made what
// the socket was bound to.
struct UdpSockOpenParams {
  // Bound to when set (with Multicast, the group to join); unset: the any-address. Port 0 (or
  // unset) lets the system pick the port; once open, the socket's record holds the address and
  // port it was given, and the socket receives there. Only a multicast sender (Multicast without
  // LocalAddr) stays unbound and receives nothing.
  SockAddr LocalAddr;
  // Destination of sends that name none.
  SockAddr SendAddr;
  bool Broadcast = false;
  // Address reuse and a group join (or only the sending interface without LocalAddr).
  bool Multicast = false;
  // Address reuse alone (SO_REUSEADDR): the address may be bound beside another socket of the
  // same port that allows it too, a wildcard one included.
  bool ReuseAddress = false;
  // The multicast interface; unset means 127.0.0.1.
  SockAddr MulticastIfAddr;
  // The buffer each received datagram is read into; a longer datagram is dropped and counted
  // (GetDroppedReceives).
  uint32_t MaxDatagramSize = 1472;
  uint32_t LoadWeight = 1000;
  // Never kept alive by the socket.
  std::weak_ptr<IUdpReceiver> Receiver;
  // Synchronous sends on the caller's thread; false: through a ring the service thread drains.
  bool Sync = true;
  // Asynchronous mode: the most datagrams waiting.
  uint32_t QueueLength = 100;
  // A full system buffer: retry (synchronous) or wait for writability (asynchronous); false drops.
  bool Retry = true;
};

class IUdpSock {
 public:
  IUdpSock() = default;
  IUdpSock(const IUdpSock&) = delete;
  IUdpSock& operator=(const IUdpSock&) = delete;
  virtual ~IUdpSock() = default;

  // The service loop the socket belongs to.
  virtual INetManager* GetNetManager() const = 0;
  // Opens a socket that is not open (new, or closed).
  [[nodiscard]] virtual ErrInfo Open(const UdpSockOpenParams& params) = 0;
  // Closes the descriptor and drops the receiver; safe on a socket that is not open.
  virtual void Close() = 0;
  // Replaces the default destination of an open socket.
  [[nodiscard]] virtual ErrInfo SetSendAddr(const SockAddr& address) = 0;
  // Sends one datagram to `destination`, or to SendAddr when `destination` is unset. Errors are
  // counted by the socket's error state: a caller that drops them logs at most one a minute.
  [[nodiscard]] virtual ErrInfo Send(PacketPtr packet, const SockAddr& destination) = 0;
  [[nodiscard]] virtual ErrInfo Send(SharedPacketPtr packet, const SockAddr& destination) = 0;
  [[nodiscard]] virtual ErrInfo Send(const void* data, size_t length, const SockAddr& destination) = 0;
  // The record of the last open. A plain socket's LocalAddr is where it is bound, with the port
  // the system gave; the self-reopening socket keeps the record as given for its re-opens, and its
  // active socket reports the real one.
  virtual const UdpSockOpenParams& GetOpenParams() const = 0;
  // The socket that receiver callbacks name as their source (a plain socket: itself).
  virtual IUdpSock* GetActiveSock() = 0;
  // Datagrams dropped because their receive failed on a peer's account (longer than
  // MaxDatagramSize, or a peer's error report in their place), since the socket was made.
  virtual uint64_t GetDroppedReceives() const = 0;
};

class IUdpReceiver {
 public:
  virtual ~IUdpReceiver() = default;
  // One datagram, now owned by the receiver.
  virtual void OnDatagramReceived(IUdpSock* source, PacketPtr packet, const SockAddr& sender) = 0;
  // A failure of the socket's own in reading (about once a second at most, the text saying how
  // many were left out) or in sending; not marked handled, so an ignored error reaches the debug
  // log. What a peer causes (a datagram too long, its error report) is no failure of the owner's:
  // the socket drops, counts and logs it itself.
  virtual void OnError(IUdpSock* source, ErrInfo error) = 0;
  // The socket closed on a close event; the error is marked handled.
  virtual void OnClose(IUdpSock* source, ErrInfo error) {
    (void)source;
    (void)error;
  }
};

}  // namespace Network
