#pragma once
// One IP address of a network interface with its broadcast address, scope, family, flags and
// prefix length, in a form that can be stored as JSON. Enumerations are written by name.

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "net/ip_address.h"

namespace JSON {
class Value;
}

namespace Network {

enum NetAddressFamily : int32_t {
  NetAddressFamilyUnspecified = 0,
  NetAddressFamilyV4 = 1,
  NetAddressFamilyV6 = 2,
};

enum NetAddressScope : int32_t {
  NetAddressScopeAbonent = 0,
  NetAddressScopeHost = 1,
  NetAddressScopeLink = 2,
  NetAddressScopeGlobal = 3,
};

// Name of a family or scope number; the empty text for a number without a name.
std::wstring_view NetAddressFamilyToName(int32_t family);
std::wstring_view NetAddressScopeToName(int32_t scope);
// Number of a name; 0 for a text that is not a name.
int32_t NetAddressFamilyFromName(std::wstring_view name);
int32_t NetAddressScopeFromName(std::wstring_view name);

class NetAddress {
 public:
  NetAddress() = default;
  NetAddress(const NetAddress&) = default;
  NetAddress(NetAddress&&) noexcept = default;
  NetAddress& operator=(const NetAddress&) = default;
  NetAddress& operator=(NetAddress&&) noexcept = default;
  virtual ~NetAddress() = default;

  // The text form of the ip.
  std::string ToString() const { return ip.ToString(); }

  // Writes "IP", "Broadcast", "Family", "Scope", "Flags" and "PrefixLength" into the object.
  void ToJson(JSON::Value& object) const;
  // Reads the six keys; an "IP" or "Broadcast" text that is not an address (a missing one
  // included) throws AddressParseError, leaving the fields read before it. True otherwise.
  bool FromJson(const JSON::Value& object);

  IpAddress ip;
  IpAddress broadcast;
  int32_t family = NetAddressFamilyUnspecified;  // NetAddressFamily
  int32_t scope = NetAddressScopeAbonent;        // NetAddressScope
  uint32_t flags = 0;
  uint8_t prefixLength = 0;
};

// Empties the list and appends one address per element of the array, read by FromJson. False
// at the first exception (a bad address, a non-array, an element that is not an object): the
// addresses read so far stay, the failing one as far as it got.
bool ReadNetAddressList(const JSON::Value& array, std::list<NetAddress>& list);

}  // namespace Network
