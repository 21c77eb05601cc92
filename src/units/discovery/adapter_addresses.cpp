/*
 * Flattens the host's map of running adapters into one record per IPv4 address, as narrow text.
 */
#include "units/discovery/adapter_addresses.h"

#include <optional>

#include "foundation/host/network_adapters.h"
#include "foundation/text/utf8.h"

namespace Kestrune {

bool EnumerateIpv4Adapters(std::vector<NetworkAdapterAddress>& addresses) {
  addresses.clear();
  const std::optional<AdapterMap> adapters = ReadUpAdapters();
  if (!adapters) return false;
  for (const auto& [name, adapter] : *adapters) {
    for (const AdapterIpv4& ip : adapter.ipv4) {
      // An adapter with two addresses gives two records of the same name.
      addresses.push_back(NetworkAdapterAddress{WideToUtf8(name), Ipv4ToText(ip.address), Ipv4ToText(ip.mask)});
    }
  }
  return true;
}

}  // namespace Kestrune
