#include "net/network_interface_record.h"

#include <list>

#include "foundation/json/json_value.h"
#include "foundation/text/enum_name_table.h"
#include "foundation/text/utf8.h"

namespace {

constexpr auto kTypeNames = MakeEnumNameTable<int32_t>({
    {NetworkInterfaceTypeUndefined, L"Undefined"},
    {NetworkInterfaceTypeLoopback, L"Loopback"},
    {NetworkInterfaceTypeEthernet, L"Ethernet"},
});

constexpr auto kStateNames = MakeEnumNameTable<int32_t>({
    {NetworkInterfaceStateUndefined, L"Undefined"},
    {NetworkInterfaceStateDown, L"Down"},
    {NetworkInterfaceStateNoCarrier, L"NoCarrier"},
    {NetworkInterfaceStateDormant, L"Dormant"},
    {NetworkInterfaceStateRunning, L"Running"},
});

MacAddress ReadMac(const JSON::Value& object, std::wstring_view key) {
  return MacAddressFromText(WideToUtf8(object.GetWStringOr(key, L"")));
}

}  // namespace

std::wstring_view NetworkInterfaceTypeToName(int32_t type) { return kTypeNames.NameOf(type); }
std::wstring_view NetworkInterfaceStateToName(int32_t state) { return kStateNames.NameOf(state); }
int32_t NetworkInterfaceTypeFromName(std::wstring_view name) { return kTypeNames.ValueOf(name); }
int32_t NetworkInterfaceStateFromName(std::wstring_view name) { return kStateNames.ValueOf(name); }

void NetworkInterfaceRecord::ToJson(JSON::Value& object) const {
  object[L"Index"].SetInt32(index);
  object[L"Name"].SetString(Utf8ToWide(name));
  object[L"Flags"].SetUInt32(flags);
  object[L"Type"].SetString(std::wstring(NetworkInterfaceTypeToName(type)));
  object[L"State"].SetString(std::wstring(NetworkInterfaceStateToName(state)));
  object[L"MTU"].SetUInt32(mtu);
  object[L"EthernetAddress"].SetString(Utf8ToWide(MacAddressToText(ethernetAddress, ':')));
  object[L"BroadbandAddress"].SetString(Utf8ToWide(MacAddressToText(broadbandAddress, ':')));
  JSON::Value& list = object[L"Addresses"];
  list.MakeArray();
  list.Resize(addresses.size());
  size_t i = 0;
  for (const auto& entry : addresses) {
    JSON::Value& element = list[i++];
    element.MakeObject();
    entry.second.ToJson(element);
  }
}

bool NetworkInterfaceRecord::FromJson(const JSON::Value& object) {
  index = object.GetInt32Or(L"Index", -1);
  name = WideToUtf8(object.GetWStringOr(L"Name", L""));
  flags = object.GetUInt32Or(L"Flags", 0);
  type = NetworkInterfaceTypeFromName(object.GetWStringOr(L"Type", L"Undefined"));
  state = NetworkInterfaceStateFromName(object.GetWStringOr(L"State", L"Undefined"));
  mtu = object.GetUInt32Or(L"MTU", 0);
  ethernetAddress = ReadMac(object, L"EthernetAddress");
  broadbandAddress = ReadMac(object, L"BroadbandAddress");

  addresses.clear();
  const JSON::Value* member =
      object.GetType() == JSON::ValueType::Object ? object.FindMember(L"Addresses") : nullptr;
  if (member == nullptr) return false;
  std::list<Network::NetAddress> list;
  const bool read = Network::ReadNetAddressList(*member, list);
  for (const Network::NetAddress& address : list) {
    // A later address with the same ip text replaces the earlier one's values.
    addresses.insert_or_assign(address.ToString(), address);
  }
  return read;
}
