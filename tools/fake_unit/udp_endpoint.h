#pragma once
// A plain IPv4 UDP socket for the fake unit and for tests that play a raw peer: bound to
// address:port, sends to any endpoint, receives with a time-out.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fake_unit {

struct Endpoint {
  std::string address;
  uint16_t port = 0;

  std::string ToString() const { return address + ":" + std::to_string(port); }
  bool operator==(const Endpoint&) const = default;
};

struct ReceivedDatagram {
  std::vector<uint8_t> bytes;
  Endpoint from;
};

class UdpEndpoint {
 public:
  // Bound to address:port (port 0: a free one); `broadcast` lets it send to and hear broadcast
  // addresses, `reuse` lets other sockets bind the same port. Throws std::runtime_error naming the
  // address when it cannot be bound.
  UdpEndpoint(const std::string& address, uint16_t port, bool broadcast = false, bool reuse = false);
  ~UdpEndpoint();
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  int Fd() const { return _fd; }
  const Endpoint& Local() const { return _local; }
  // False when the system refused the datagram.
  bool SendTo(const Endpoint& to, const std::vector<uint8_t>& datagram) const;
  // The next datagram, waiting at most `timeout`; none when nothing came.
  std::optional<ReceivedDatagram> Receive(std::chrono::milliseconds timeout) const;
  // A datagram already waiting, without blocking.
  std::optional<ReceivedDatagram> TryReceive() const;

 private:
  int _fd = -1;
  Endpoint _local;
};

}  // namespace fake_unit
