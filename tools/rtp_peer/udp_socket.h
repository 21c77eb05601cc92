#pragma once
// A plain IPv4 UDP socket for the peer: send to one destination, or receive with a time-out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

#include "rtp_header.h"

namespace rtp_peer {

class UdpSocket {
 public:
  // Bound to address:port (port 0: a free one). Throws std::runtime_error on failure.
  UdpSocket(const std::string& address, uint16_t port);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  uint16_t Port() const { return _port; }
  // False when the datagram was refused (the error is in errno).
  bool SendTo(const std::string& address, uint16_t port, const Bytes& datagram);
  // Calls `handler` for every datagram until `duration` has passed, or until nothing arrived for
  // `quiet` after the first one (zero: no such end).
  void Receive(std::chrono::milliseconds duration, std::chrono::milliseconds quiet,
               const std::function<void(const uint8_t*, size_t)>& handler);
  // The next queued datagram's length (copied into `buffer`), or -1 when none is queued.
  ssize_t TryReceive(uint8_t* buffer, size_t size) const;

 private:
  int _fd = -1;
  uint16_t _port = 0;
};

}  // namespace rtp_peer
