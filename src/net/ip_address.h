#pragma once
// An IPv4 or IPv6 address as a plain value: its bytes in network order (and an IPv6 scope id),
// with the parser and the text form of the system's address library behind one source file.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Network {

// Thrown by IpAddress::Parse for a text that is not an IP address.
class AddressParseError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class IpAddress {
 public:
  // The IPv4 any-address 0.0.0.0.
  IpAddress() = default;

  // Dotted IPv4 or colon-form IPv6 (a "%scope" suffix included); throws AddressParseError.
  static IpAddress Parse(std::string_view text);
  static IpAddress FromV4(const std::array<uint8_t, 4>& bytes);
  static IpAddress FromV6(const std::array<uint8_t, 16>& bytes, uint32_t scopeId = 0);

  bool IsV4() const noexcept { return !_v6; }
  bool IsV6() const noexcept { return _v6; }
  // Dotted for IPv4, the usual compressed colon form for IPv6.
  std::string ToString() const;

  // IPv4 uses the first four bytes.
  const std::array<uint8_t, 16>& Bytes() const noexcept { return _bytes; }
  uint32_t ScopeId() const noexcept { return _scopeId; }

  bool operator==(const IpAddress&) const = default;

 private:
  std::array<uint8_t, 16> _bytes{};
  uint32_t _scopeId = 0;
  bool _v6 = false;
};

}  // namespace Network
