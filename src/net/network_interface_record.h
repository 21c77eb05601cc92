#pragma once
// One network interface of the host (index, name, flags, type, state, MTU, hardware addresses
// and its IP addresses) in a form that can be stored as JSON; the core's stored network state
// keeps one per interface.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "foundation/host/network_adapters.h"
#include "net/net_address.h"

namespace JSON {
class Value;
}

enum NetworkInterfaceType : int32_t {
  NetworkInterfaceTypeUndefined = -1,
  NetworkInterfaceTypeLoopback = 0,
  NetworkInterfaceTypeEthernet = 1,
};

enum NetworkInterfaceState : int32_t {
  NetworkInterfaceStateUndefined = -1,
  NetworkInterfaceStateDown = 0,
  NetworkInterfaceStateNoCarrier = 1,
  NetworkInterfaceStateDormant = 2,
  NetworkInterfaceStateRunning = 3,
};

// Name of a type or state number; the empty text for a number without a name.
std::wstring_view NetworkInterfaceTypeToName(int32_t type);
std::wstring_view NetworkInterfaceStateToName(int32_t state);
// Number of a name; 0 for a text that is not a name.
int32_t NetworkInterfaceTypeFromName(std::wstring_view name);
int32_t NetworkInterfaceStateFromName(std::wstring_view name);

class NetworkInterfaceRecord {
 public:
  NetworkInterfaceRecord() = default;

  // One JSON object: "Index", "Name", "Flags", "Type", "State", "MTU", "EthernetAddress",
  // "BroadbandAddress" and "Addresses" (an array of address objects in map order).
  void ToJson(JSON::Value& object) const;
  // Reads every key with its default. False rejects the element: no "Addresses" member, or an
  // address in it could not be read (the addresses before it are in the map).
  bool FromJson(const JSON::Value& object);

  int32_t index = 0;
  std::string name;  // UTF-8
  uint32_t flags = 0;
  int32_t type = NetworkInterfaceTypeUndefined;    // NetworkInterfaceType
  int32_t state = NetworkInterfaceStateUndefined;  // NetworkInterfaceState
  uint32_t mtu = 0;
  MacAddress ethernetAddress;
  MacAddress broadbandAddress;
  // Keyed by the text form of each address's ip.
  std::map<std::string, Network::NetAddress> addresses;
};
