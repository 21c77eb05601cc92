/*
 * Implements blocking TCP peers for tests: a loopback listener and a connection that owns one
 * descriptor. Each read waits with poll for what is left until a fixed deadline and then calls
 * recv, so the timeout covers the whole operation and not each chunk. A refused connect or an
 * accept that times out gives a connection with descriptor -1, while a listener that cannot be set
 * up throws.
 */
#include "support/plain_tcp.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace net_test {
namespace {

// A remainder below one millisecond is cut to 0 and counts as passed. poll also reports an end of
// stream or a socket error as ready, so the recv that follows has to tell them from data.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, static_cast<int>(left.count())) > 0;
}

}  // namespace

PlainConnection& PlainConnection::operator=(PlainConnection&& other) noexcept {
  // Moving an object onto itself would otherwise close its descriptor and then lose it.
  if (this != &other) {
    Close();
    _fd = other._fd;
    // Ownership moves over; with the old value left in place, both destructors would close the
    // same descriptor.
    other._fd = -1;
  }
  return *this;
}

PlainConnection PlainConnection::Connect(const Network::SockAddr& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, address.GetSockAddr(), Network::SockAddr::GetSockAddrLength()) != 0) {
    close(fd);
    return PlainConnection();
  }
  return PlainConnection(fd);
}

bool PlainConnection::SendAll(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = send(_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string PlainConnection::Read(size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < count && WaitReadable(_fd, deadline)) {
    // Capped at the bytes still missing, so whatever follows stays in the socket for the next
    // read.
    const ssize_t n = recv(_fd, buffer, std::min(sizeof(buffer), count - bytes.size()), 0);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

bool PlainConnection::WaitForPeerClose(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (WaitReadable(_fd, deadline)) {
    const ssize_t n = recv(_fd, buffer, sizeof(buffer), 0);
    // Data before the end is read and dropped. A reset counts as closed too, but an interrupted or
    // empty read does not.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
  return false;
}

void PlainConnection::SetReceiveBuffer(int bytes) { setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)); }

void PlainConnection::Close() {
  if (_fd >= 0) close(_fd);
  _fd = -1;
}

void PlainConnection::Reset() {
  // Lingering switched on with a time of zero makes close send a reset and discard unsent data.
  const linger abort{1, 0};
  setsockopt(_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
  Close();
}

PlainListener::PlainListener() : _fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port is still 0 here, so bind picks a free one and getsockname writes it into the address.
  if (bind(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(_fd, 128) != 0 ||
      getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("plain listener");
  }
  _address = Network::SockAddr(address);
}

PlainListener::~PlainListener() { close(_fd); }

PlainConnection PlainListener::Accept(std::chrono::milliseconds timeout) {
  if (!WaitReadable(_fd, std::chrono::steady_clock::now() + timeout)) return PlainConnection();
  return PlainConnection(accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace net_test
