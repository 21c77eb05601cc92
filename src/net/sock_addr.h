#pragma once
// An IPv4 address with a port, kept as the 16-byte socket address that bind, sendto and recvfrom
// take and return, and written in records and messages as a.b.c.d:port. A plain value: copied,
// compared and stored by value; no lock.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class FixedText;

namespace Network {

class SockAddr {
 public:
  // Unset: family IPv4, port 0, the marker address 0.255.255.0.
  SockAddr() noexcept { Reset(); }
  // Unset, then Set(host, port).
  SockAddr(const wchar_t* host, int port);
  SockAddr(std::wstring_view host, int port);
  // A copy of a socket address as the system returned it.
  explicit SockAddr(const sockaddr_in& address) noexcept : _address(address) {}

  void Reset() noexcept;

  // Resolves the host (a dotted literal or a name, IPv4 only) and stores address and port. False
  // for an empty host without a log line; false for an unresolvable host or a port outside
  // 0..65535 with one debug-log entry. A failure leaves the address unset.
  bool Set(const wchar_t* host, int port);
  bool Set(std::wstring_view host, int port);
  // Reads host:port text, split at the first ':'; the port must be decimal digits from 0 to
  // 65535 (any other port text is refused with one debug-log entry). False without a colon.
  bool ParseHostPort(const wchar_t* text);
  bool ParseHostPort(std::wstring_view text);
  // Reads a.b.c.d:port where the host is a dotted IPv4 literal: never a name look-up and never a
  // log line, for texts a peer sends. False, and unset, for any other text.
  bool ParseAddressPort(std::wstring_view text);

  // The address differs from the unset marker (the port plays no part).
  bool IsSet() const noexcept;
  bool HasAddressAndPort() const noexcept { return IsSet() && _address.sin_port != 0; }
  // Family, address and port equal; the zero tail is not compared.
  bool operator==(const SockAddr& other) const noexcept;
  // Family and address equal, whatever the ports: the same host.
  bool IsSameHost(const SockAddr& other) const noexcept;

  // a.b.c.d:port, or a.b.c.d alone when the port is 0.
  std::wstring ToString() const;
  // The same text appended to a line in fixed storage: for the socket threads, allocates nothing.
  void AppendTo(FixedText& out) const noexcept;
  // Room for the text and its NUL.
  static constexpr size_t kTextBytes = 24;
  // a.b.c.d.
  std::wstring AddressToString() const;

  // The port in host order.
  uint16_t GetPort() const noexcept { return ntohs(_address.sin_port); }
  // The socket address as the socket calls take it.
  const sockaddr* GetSockAddr() const noexcept { return reinterpret_cast<const sockaddr*>(&_address); }
  sockaddr* GetSockAddr() noexcept { return reinterpret_cast<sockaddr*>(&_address); }
  const sockaddr_in& GetSockAddrIn() const noexcept { return _address; }
  static constexpr socklen_t GetSockAddrLength() noexcept { return sizeof(sockaddr_in); }

 private:
  sockaddr_in _address;
};

static_assert(sizeof(sockaddr_in) == 16, "the platform's IPv4 socket address is 16 bytes");

}  // namespace Network
