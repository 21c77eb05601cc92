/*
 * Lists the running, non-loopback network adapters with their IPv4 addresses and hardware address,
 * and converts both kinds of address to and from text. ReadUpAdapters walks the system's list, in
 * which one device can have several entries, and merges them in a map keyed by device name.
 * EnumerateUpAdapters and the search by IP address build on it and read the system afresh on each
 * call. The text helpers keep no state.
 */
#include "foundation/host/network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/text/utf8.h"

namespace {

struct IfAddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

bool IsUpAdapter(const ifaddrs& entry) {
  const unsigned flags = entry.ifa_flags;
  return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0 && (flags & IFF_LOOPBACK) == 0;
}

// The device an entry belongs to: an IPv4 address with an alias label ("eth0:1") is reported
// under its label, and device names never hold ':'.
std::wstring AdapterName(const char* name) {
  std::string_view device(name);
  device = device.substr(0, device.find(':'));
  return Utf8ToWide(device);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// nullopt means that the system gave no list, while an empty map means that no entry qualified.
// EnumerateUpAdapters drops this difference.
std::optional<AdapterMap> ReadUpAdapters() {
  AdapterMap adapters;
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return std::nullopt;
  const std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);

  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may report an interface without an address, so the pointer is tested before its
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr || !IsUpAdapter(*entry)) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_INET) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      const uint32_t ip = ntohl(address->sin_addr.s_addr);
      if (ip == 0) continue;
      uint32_t mask = 0;
      if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
        mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
      }
      // Address and link entries come separately; operator[] makes the adapter's record at
      // whichever comes first and finds it again for the other.
      adapters[AdapterName(entry->ifa_name)].ipv4.push_back(AdapterIpv4{ip, mask, 0});
    } else if (family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      // The reported length is capped at the size of the address field, so the copy cannot run
      // past it.
      const size_t length = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
      if (length == 0) continue;
      adapters[AdapterName(entry->ifa_name)].hardwareAddress.assign(link->sll_addr,
                                                                    link->sll_addr + length);
    }
  }
  return adapters;
}

AdapterMap EnumerateUpAdapters() { return ReadUpAdapters().value_or(AdapterMap{}); }

std::optional<std::vector<uint8_t>> FindAdapterMacByIpAddress(std::wstring_view ipv4) {
  for (const auto& [name, info] : EnumerateUpAdapters()) {
    for (const AdapterIpv4& address : info.ipv4) {
      if (Utf8ToWide(Ipv4ToText(address.address)) == ipv4) return info.hardwareAddress;
    }
  }
  return std::nullopt;
}

std::string Ipv4ToText(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

std::string MacBytesToTextA(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text += ':';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::wstring MacBytesToText(const std::vector<uint8_t>& bytes) {
  return Utf8ToWide(MacBytesToTextA(bytes));
}

// Takes one or two digits per group, so "1:2:3:4:5:6" is accepted. Every failure returns a default
// MacAddress, with no other sign of the error.
MacAddress MacAddressFromText(std::string_view text) {
  MacAddress mac;
  char separator = 0;
  size_t pos = 0;
  for (size_t group = 0; group < mac.bytes.size(); ++group) {
    if (group != 0) {
      if (pos >= text.size() || (text[pos] != ':' && text[pos] != '-')) return MacAddress{};
      // The first separator sets the one for the rest: "00:11-22" fails at the hyphen.
      if (separator == 0) separator = text[pos];
      if (text[pos] != separator) return MacAddress{};
      ++pos;
    }
    int value = 0;
    size_t digits = 0;
    // A third digit is left in place and then fails the separator test, or the end test after the
    // last group.
    while (digits < 2 && pos < text.size() && HexValue(text[pos]) >= 0) {
      value = value * 16 + HexValue(text[pos++]);
      ++digits;
    }
    if (digits == 0) return MacAddress{};
    mac.bytes[group] = static_cast<uint8_t>(value);
  }
  return pos == text.size() ? mac : MacAddress{};
}

std::string MacAddressToText(const MacAddress& mac, char separator) {
  // Twelve digits, five separators and the NUL.
  char text[18];
  std::snprintf(text, sizeof(text), "%02x%c%02x%c%02x%c%02x%c%02x%c%02x", mac.bytes[0], separator,
                mac.bytes[1], separator, mac.bytes[2], separator, mac.bytes[3], separator,
                mac.bytes[4], separator, mac.bytes[5]);
  return text;
}
