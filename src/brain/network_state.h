#pragma once
// The stored record "NetworkState": the host's network interfaces by name. Nothing in the
// service stores one yet; a record file of it loads like any other.

#include <string>
#include <string_view>
#include <unordered_map>

#include "net/network_interface_record.h"
#include "storage/value.h"

namespace Core {

inline constexpr std::wstring_view NetworkStateTypeId = L"NetworkState";

struct NetworkState {
  std::unordered_map<std::wstring, NetworkInterfaceRecord> interfaces;

  // A JSON array with one interface object per entry, in the map's order.
  void ToJson(JSON::Value& json) const;
  // Each element that the interface reader accepts goes in under its name, a later one
  // replacing an earlier one of the same name; rejected elements are skipped. Always true.
  bool FromJson(const JSON::Value& json);
};

using NetworkStateValue = Storage::Value<NetworkState, &NetworkStateTypeId, true>;

}  // namespace Core
