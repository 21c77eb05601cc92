#pragma once
// A peer that floods a UDP port with datagrams from a loopback address of its own, in bursts of 8
// paced by what the receiver has taken (a count the test reads), so that the receiving socket's
// system buffer (a few dozen datagrams of 2000 bytes) never overflows, however loaded the machine:
// every datagram sent reaches the socket.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/wait_for.h"

namespace test_support {

class DatagramFlood {
 public:
  // A socket bound to `fromAddress` (any 127.x address) on a port the system picks.
  explicit DatagramFlood(const std::string& fromAddress) : _fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (_fd < 0 || ::inet_pton(AF_INET, fromAddress.c_str(), &local.sin_addr) != 1 ||
        ::bind(_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      throw std::runtime_error("flood socket on " + fromAddress);
    }
  }
  ~DatagramFlood() { ::close(_fd); }
  DatagramFlood(const DatagramFlood&) = delete;
  DatagramFlood& operator=(const DatagramFlood&) = delete;

  // Sends `count` datagrams of `bytes` bytes to `address`:`port`; before each burst of 8 waits (at
  // most 5 s) until `taken()` is within 8 of what was sent. `during(i)` runs before the i-th. False
  // when a send failed.
  bool Send(const std::string& address, uint16_t port, size_t bytes, uint32_t count,
            const std::function<uint64_t()>& taken, const std::function<void(uint32_t)>& during = nullptr) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
    const std::vector<uint8_t> datagram(bytes, 0x80);
    const uint64_t before = taken();
    for (uint32_t i = 0; i < count; ++i) {
      if (i % kBurst == 0) {
        WaitFor([&] { return taken() - before + kBurst >= i; }, std::chrono::seconds(5));
      }
      if (during) during(i);
      if (::sendto(_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
          static_cast<ssize_t>(datagram.size())) {
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr uint32_t kBurst = 8;
  const int _fd;
};

}  // namespace test_support
