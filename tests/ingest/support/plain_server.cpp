/*
 * Wraps blocking TCP sockets for a test that plays the server side. The constructor opens the
 * listening socket, Accept takes the link from it, and the sending methods then work on that link,
 * so Accept must have returned true before them. Failures come back as -1, false or a short byte
 * count, never as an exception.
 */
#include "support/plain_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ingest_test {

int ListenOnLoopback(uint16_t& port) {
  const int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(listening, 0);
  if (listening < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The address asks for port 0, so bind picks a free one and getsockname must come last to read
  // it back into the same structure.
  const bool ready = bind(listening, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     listen(listening, 4) == 0 &&
                     getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  EXPECT_TRUE(ready) << "no listening socket on 127.0.0.1";
  if (!ready) {
    close(listening);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listening;
}

int AcceptWithin(int listen, std::chrono::milliseconds timeout) {
  pollfd ready{listen, POLLIN, 0};
  // Poll gives 0 on a timeout and -1 on an error, an interrupting signal included; both count as
  // no connection.
  if (poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return -1;
  return accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
}

PlainServer::PlainServer() { _listen = ListenOnLoopback(_port); }

PlainServer::~PlainServer() {
  if (_link >= 0) close(_link);
  if (_listen >= 0) close(_listen);
}

bool PlainServer::Accept(std::chrono::milliseconds timeout) {
  _link = AcceptWithin(_listen, timeout);
  if (_link < 0) return false;
  // A send that the ingest does not take for a second ends that send rather than the test.
  timeval most{1, 0};
  setsockopt(_link, SOL_SOCKET, SO_SNDTIMEO, &most, sizeof(most));
  return true;
}

size_t PlainServer::Send(std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Without MSG_NOSIGNAL a link closed by the peer would raise SIGPIPE and end the test process.
    const ssize_t n = send(_link, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sent;
}

size_t PlainServer::SendSome(std::string_view bytes) {
  if (bytes.empty()) return 0;
  // MSG_DONTWAIT holds for this call alone, so Send still blocks on the same socket. A full buffer
  // and a broken link both give 0.
  const ssize_t n = send(_link, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool PlainServer::WaitWritable(std::chrono::milliseconds timeout) {
  pollfd ready{_link, POLLOUT, 0};
  // Poll also returns 1 for an error or hang-up alone, hence the look at POLLOUT.
  return poll(&ready, 1, static_cast<int>(timeout.count())) == 1 && (ready.revents & POLLOUT) != 0;
}

}  // namespace ingest_test
