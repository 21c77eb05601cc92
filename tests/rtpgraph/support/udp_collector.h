/*
 * Receives UDP datagrams on a loopback socket and gives access to their RTP header fields.
 * Constructing a UdpCollector binds the socket to a port the system picks; a sender is pointed at
 * Address(), and Take() then drains what has queued up in the socket. Datagrams wait in the
 * kernel's receive buffer between calls, so no reading thread is needed.
 */
#pragma once
// A plain UDP socket on 127.0.0.1 that collects what a sender sends it, with each datagram's
// source port, so sender tests read the packets as they left the machine's socket layer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "net/sock_addr.h"

namespace rtp_graph_test {

// The accessors index the bytes without a length check: Ssrc needs at least 12 bytes, Timestamp 8
// and Sequence 4.
struct Datagram {
  std::vector<uint8_t> bytes;
  uint16_t sourcePort = 0;

  uint16_t Sequence() const { return static_cast<uint16_t>(bytes[2] << 8 | bytes[3]); }
  uint32_t Timestamp() const {
    // The top byte is widened to unsigned first, because as a promoted int a value of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
  }
  uint32_t Ssrc() const { return static_cast<uint32_t>(bytes[8]) << 24 | bytes[9] << 16 | bytes[10] << 8 | bytes[11]; }
  uint8_t PayloadType() const { return bytes[1] & 0x7F; }
  bool Extension() const { return (bytes[0] & 0x10) != 0; }
};

class UdpCollector {
 public:
  UdpCollector() {
    _fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int size = 4 << 20;
    setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // The port in the address is still 0, so bind picks a free one and getsockname writes it back
    // into the address.
    if (_fd < 0 || bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("collector socket");
    }
    _port = ntohs(address.sin_port);
  }
  ~UdpCollector() { close(_fd); }
  UdpCollector(const UdpCollector&) = delete;
  UdpCollector& operator=(const UdpCollector&) = delete;

  Network::SockAddr Address() const { return Network::SockAddr(L"127.0.0.1", _port); }
  uint16_t Port() const { return _port; }

  // What has arrived, waiting `quiet` after the last datagram for more; at most `most`.
  std::vector<Datagram> Take(std::chrono::milliseconds quiet = std::chrono::milliseconds(50),
                             size_t most = SIZE_MAX) {
    std::vector<Datagram> datagrams;
    pollfd waiting{_fd, POLLIN, 0};
    // The timeout starts afresh for each datagram. With 50 ms, arrivals at 0, 40 and 80 ms are all
    // taken and the call returns at about 130 ms; a sender that never pauses is bounded only by
    // `most`.
    while (datagrams.size() < most && poll(&waiting, 1, static_cast<int>(quiet.count())) > 0) {
      Datagram datagram;
      // Larger than a UDP payload over IPv4 can be, so nothing is cut off; the resize after the
      // read trims it to the received length.
      datagram.bytes.resize(65536);
      sockaddr_in source{};
      socklen_t length = sizeof source;
      const ssize_t got = recvfrom(_fd, datagram.bytes.data(), datagram.bytes.size(), 0,
                                   reinterpret_cast<sockaddr*>(&source), &length);
      if (got < 0) break;
      datagram.bytes.resize(static_cast<size_t>(got));
      datagram.sourcePort = ntohs(source.sin_port);
      datagrams.push_back(std::move(datagram));
    }
    return datagrams;
  }

 private:
  int _fd = -1;
  uint16_t _port = 0;
};

}  // namespace rtp_graph_test
