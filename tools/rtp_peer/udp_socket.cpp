/*
 * Wraps one blocking IPv4 datagram socket that is opened and bound in the constructor and closed
 * in the destructor. Text addresses are converted in one helper, which throws on bad input, for
 * binding and sending alike. Receiving either polls against a moving deadline and hands datagrams
 * to a callback, or takes one queued datagram without waiting.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace rtp_peer {

namespace {

sockaddr_in Address(const std::string& address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  // inet_pton takes dotted IPv4 text only and resolves no host names; it returns 1 only on
  // success.
  if (inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1) throw std::runtime_error("not an IPv4 address: " + address);
  return result;
}

}  // namespace

UdpSocket::UdpSocket(const std::string& address, uint16_t port) {
  _fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (_fd < 0) throw std::runtime_error(std::string("udp socket: ") + std::strerror(errno));
  sockaddr_in local = Address(address, port);
  const int buffer = 4 << 20;  // room for bursts of a sender that is not paced
  setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  if (bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // The reason is saved first because close may overwrite errno. The descriptor is closed by
    // hand since a constructor that throws never runs the destructor.
    const std::string reason = std::strerror(errno);
    close(_fd);
    throw std::runtime_error("udp bind " + address + ":" + std::to_string(port) + ": " + reason);
  }
  socklen_t size = sizeof local;
  // With port 0 the system picks the port at bind, so the real one is read back.
  getsockname(_fd, reinterpret_cast<sockaddr*>(&local), &size);
  _port = ntohs(local.sin_port);
}

UdpSocket::~UdpSocket() { close(_fd); }

bool UdpSocket::SendTo(const std::string& address, uint16_t port, const Bytes& datagram) {
  // A malformed address throws here rather than returning false.
  const sockaddr_in remote = Address(address, port);
  return sendto(_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) ==
         static_cast<ssize_t>(datagram.size());
}

// MSG_DONTWAIT affects this call alone. A datagram longer than `size` is cut and its rest is lost.
ssize_t UdpSocket::TryReceive(uint8_t* buffer, size_t size) const { return recv(_fd, buffer, size, MSG_DONTWAIT); }

void UdpSocket::Receive(std::chrono::milliseconds duration, std::chrono::milliseconds quiet,
                        const std::function<void(const uint8_t*, size_t)>& handler) {
  const auto end = std::chrono::steady_clock::now() + duration;
  std::optional<std::chrono::steady_clock::time_point> last;  // when the last datagram arrived
  // Larger than the biggest IPv4 UDP payload, 65507 bytes, so nothing is cut.
  uint8_t buffer[65536];
  for (;;) {
    auto deadline = end;
    // With `quiet` at 200 ms, a datagram at 1000 ms sets the deadline to 1200 and another at 1150
    // moves it to 1350, but never past `end`.
    if (last && quiet.count() > 0) deadline = std::min(deadline, *last + quiet);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // The cast drops fractions, so less than a whole millisecond left ends the wait.
    if (left <= 0) return;
    pollfd fd{_fd, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    // An interrupted poll goes round again with the remaining time worked out anew; other errors
    // end the call.
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const ssize_t got = recv(_fd, buffer, sizeof buffer, 0);
    if (got < 0) continue;
    // An empty datagram also counts as an arrival and reaches the handler with size 0.
    last = std::chrono::steady_clock::now();
    handler(buffer, static_cast<size_t>(got));
  }
}

}  // namespace rtp_peer
