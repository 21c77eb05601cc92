#pragma once
// Loopback ports that are free now, for the side a test opens next (a receive socket, a server).
//
// They come from 20000-29999: below the range from which the system hands out ports to binds to
// port 0 and to connects (32768 and up), and below the units' control ports (30000 and up). A
// port the system handed out and took back, as a probe bound to port 0 would find one, can go to
// a socket of a test running beside this one before this test binds it; a port of this range
// goes to nobody but a probe like this one. A process starts at a random place in the range and
// moves on one port a call, so that it never gets the same port twice.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>

namespace test_support {

namespace free_port_detail {

// Whether a socket of `type` can bind to address:port now.
inline bool Binds(int type, const char* address, uint16_t port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("free port: socket() failed");
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  if (inet_pton(AF_INET, address, &at.sin_addr) != 1) throw std::runtime_error("free port: not an IPv4 address");
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  close(fd);
  return bound;
}

inline uint16_t Next(int type, const char* address) {
  constexpr uint32_t kFirst = 20000;
  constexpr uint32_t kCount = 10000;
  static std::atomic<uint32_t> next{std::random_device{}() % kCount};
  for (uint32_t tries = 0; tries < kCount; ++tries) {
    const auto port = static_cast<uint16_t>(kFirst + next.fetch_add(1) % kCount);
    if (Binds(type, address, port)) return port;
  }
  throw std::runtime_error("free port: none free in 20000-29999");
}

}  // namespace free_port_detail

// A UDP port free on `address` (0.0.0.0: on every address).
inline uint16_t FreeUdpPort(const char* address = "127.0.0.1") { return free_port_detail::Next(SOCK_DGRAM, address); }

// A TCP port on the loopback address that no socket is bound to.
inline uint16_t FreeTcpPort() { return free_port_detail::Next(SOCK_STREAM, "127.0.0.1"); }

}  // namespace test_support
