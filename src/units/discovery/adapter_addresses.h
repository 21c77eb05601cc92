#pragma once
// The local IPv4 addresses a unit search goes out from: every address of every adapter that is
// up and running, the loopback adapter excepted, with its network mask. Any thread.

#include <string>
#include <vector>

namespace Kestrune {

struct NetworkAdapterAddress {
  std::string Name;     // the adapter's name
  std::string Address;  // dotted
  std::string Mask;     // dotted
};

// Fills `addresses` (emptied first) in the adapters' name order, each adapter's addresses in the
// order the system gives them; false when the system's adapter list cannot be read.
bool EnumerateIpv4Adapters(std::vector<NetworkAdapterAddress>& addresses);

}  // namespace Kestrune
