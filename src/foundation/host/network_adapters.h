// The network adapters that are up, with their IPv4 addresses and hardware addresses, and the
// text forms of hardware addresses. Used when a login to a server is built; no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One IPv4 address of an adapter; address and mask in host byte order.
struct AdapterIpv4 {
  uint32_t address = 0;
  uint32_t mask = 0;
  uint32_t reserved = 0;  // always 0
};

struct AdapterInfo {
  std::vector<AdapterIpv4> ipv4;  // in the order the system reports them
  std::vector<uint8_t> hardwareAddress;  // empty when the adapter has none
};

// Adapters by name, in the order of the names' characters.
using AdapterMap = std::map<std::wstring, AdapterInfo>;

// The adapters that are up and running, loopback excepted; none when the system's list cannot be
// read (the system call failed).
std::optional<AdapterMap> ReadUpAdapters();
// The same, empty when the list cannot be read.
AdapterMap EnumerateUpAdapters();

// The hardware address of the first adapter, in map order, that carries exactly the given
// dotted-decimal IPv4 address; absent when no adapter that is up carries it.
std::optional<std::vector<uint8_t>> FindAdapterMacByIpAddress(std::wstring_view ipv4);

// Dotted decimal form of an address in host byte order, most significant byte first.
std::string Ipv4ToText(uint32_t address);

// Hardware address bytes as two lower-case hexadecimal digits each, joined by ':';
// empty for no bytes.
std::string MacBytesToTextA(const std::vector<uint8_t>& bytes);
std::wstring MacBytesToText(const std::vector<uint8_t>& bytes);

// The six bytes of an Ethernet hardware address.
struct MacAddress {
  std::array<uint8_t, 6> bytes{};

  void Clear() { bytes.fill(0); }
  bool operator==(const MacAddress&) const = default;
};

// Reads six groups of one or two hexadecimal digits separated throughout by ':' or throughout
// by '-', with nothing else in the text; any other text gives all zeros.
MacAddress MacAddressFromText(std::string_view text);

// The six bytes as two lower-case hexadecimal digits each with the separator between them.
std::string MacAddressToText(const MacAddress& mac, char separator);
