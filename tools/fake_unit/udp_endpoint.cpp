/*
 * Sends and receives IPv4 datagrams on one non-blocking socket that is bound for the object's
 * whole life. Addresses travel as text in Endpoint and are converted to and from the system's form
 * at each call. The timed receive is built from the non-blocking one and poll.
 */
#include "udp_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fake_unit {
namespace {

sockaddr_in ToSockAddr(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  // inet_pton takes numeric dotted addresses only, so a host name such as "localhost" throws as
  // well.
  if (inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + endpoint.address);
  }
  return address;
}

Endpoint FromSockAddr(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return Endpoint{text, ntohs(address.sin_port)};
}

}  // namespace

UdpEndpoint::UdpEndpoint(const std::string& address, uint16_t port, bool broadcast, bool reuse) {
  // The address is converted before the socket is opened, so a bad one throws with nothing to
  // close.
  sockaddr_in local = ToSockAddr(Endpoint{address, port});
  _fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (_fd < 0) throw std::runtime_error(std::string("udp socket: ") + std::strerror(errno));
  const int on = 1;
  if (broadcast) setsockopt(_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  if (reuse) setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // The reason is saved first because close may overwrite errno. The close is needed here
    // because no destructor runs for an object whose constructor throws.
    const std::string reason = std::strerror(errno);
    close(_fd);
    throw std::runtime_error("udp bind " + address + ":" + std::to_string(port) + ": " + reason);
  }
  // Reads the address back, since with port 0 the system chooses the port during bind.
  socklen_t size = sizeof local;
  getsockname(_fd, reinterpret_cast<sockaddr*>(&local), &size);
  _local = FromSockAddr(local);
}

UdpEndpoint::~UdpEndpoint() { close(_fd); }

bool UdpEndpoint::SendTo(const Endpoint& to, const std::vector<uint8_t>& datagram) const {
  const sockaddr_in remote = ToSockAddr(to);
  return sendto(_fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&remote),
                sizeof remote) == static_cast<ssize_t>(datagram.size());
}

std::optional<ReceivedDatagram> UdpEndpoint::TryReceive() const {
  // Larger than any IPv4 UDP payload (65507 bytes), so no datagram is cut short.
  uint8_t buffer[65536];
  sockaddr_in from{};
  socklen_t size = sizeof from;
  const ssize_t got = recvfrom(_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
  // An empty queue and a real error both give none. A datagram of zero bytes gives got = 0 and is
  // returned with empty bytes.
  if (got < 0) return std::nullopt;
  return ReceivedDatagram{std::vector<uint8_t>(buffer, buffer + got), FromSockAddr(from)};
}

std::optional<ReceivedDatagram> UdpEndpoint::Receive(std::chrono::milliseconds timeout) const {
  // The end is fixed once, so wake-ups without a datagram do not lengthen the wait. The queue is
  // tried before the time is checked, so a time-out of 0 still returns a datagram that is already
  // there.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto datagram = TryReceive()) return datagram;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{_fd, POLLIN, 0};
    // A signal that interrupts poll only leads to another round with the time that is left.
    if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return std::nullopt;
  }
}

}  // namespace fake_unit
