#pragma once
// Plain blocking TCP peers for socket tests, written on the system calls directly so that they
// test the socket layer from outside: a loopback listener and one end of a connection.

#include <netinet/in.h>

#include <chrono>
#include <string>

#include "net/sock_addr.h"

namespace net_test {

class PlainConnection {
 public:
  PlainConnection() = default;
  explicit PlainConnection(int fd) : _fd(fd) {}
  ~PlainConnection() { Close(); }
  PlainConnection(PlainConnection&& other) noexcept : _fd(other._fd) { other._fd = -1; }
  PlainConnection& operator=(PlainConnection&& other) noexcept;

  // A blocking connection to `address`; invalid when refused.
  static PlainConnection Connect(const Network::SockAddr& address);

  bool IsValid() const { return _fd >= 0; }
  int Fd() const { return _fd; }
  bool SendAll(const std::string& bytes);
  // Reads until `count` bytes came, the peer closed or the timeout passed.
  std::string Read(size_t count, std::chrono::milliseconds timeout);
  // True when the peer has closed (a read gives the end of the stream) within the timeout.
  bool WaitForPeerClose(std::chrono::milliseconds timeout);
  void SetReceiveBuffer(int bytes);
  void Close();
  // Closes with a reset instead of an orderly end.
  void Reset();

 private:
  int _fd = -1;
};

class PlainListener {
 public:
  PlainListener();
  ~PlainListener();
  PlainListener(const PlainListener&) = delete;
  PlainListener& operator=(const PlainListener&) = delete;

  const Network::SockAddr& Address() const { return _address; }
  // The next connection, waiting at most the timeout; invalid when none came.
  PlainConnection Accept(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

 private:
  int _fd = -1;
  Network::SockAddr _address;
};

}  // namespace net_test
