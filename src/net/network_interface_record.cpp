/*
 * Converts an interface record to and from JSON through a single field table, so that writing and
 * reading share the same keys and conversions. Type and state travel as names, hardware addresses
 * as text, and the IP addresses as an array with its own reader and writer. That array is the last
 * field in the table, and its reader is the one here that can report failure.
 */
#include "net/network_interface_record.h"

#include <list>

#include "foundation/json/field_kinds.h"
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

using Record = NetworkInterfaceRecord;

std::wstring NameText(const std::string& name) { return Utf8ToWide(name); }
std::string NameFromText(const std::wstring& text) { return WideToUtf8(text); }
// Written with colons between the bytes.
std::wstring MacText(const MacAddress& mac) { return Utf8ToWide(MacAddressToText(mac, ':')); }
MacAddress MacFromText(const std::wstring& text) { return MacAddressFromText(WideToUtf8(text)); }

// An array of address objects in map order. Reading keeps one address per ip text (a later one
// replaces the values of an earlier one); a missing member or an address that cannot be read
// rejects the record, with the addresses read before it in the map.
JSON::FieldDef<Record> AddressesField() {
  // Static, so that both lambdas can use it without a capture.
  static constexpr std::wstring_view kKey = L"Addresses";
  return JSON::FieldDef<Record>{
      kKey,
      [](const Record& record, JSON::Value& object) {
        JSON::Value& list = object[kKey];
        list.MakeArray();
        // Sized before the loop, so that list[i] exists for each map entry.
        list.Resize(record.addresses.size());
        size_t i = 0;
        for (const auto& entry : record.addresses) {
          JSON::Value& element = list[i++];
          element.MakeObject();
          entry.second.ToJson(element);
        }
      },
      [](Record& record, const JSON::Value* member) {
        // Cleared before the null test, so that a reused record keeps no old addresses even when
        // the member is missing.
        record.addresses.clear();
        if (member == nullptr) return false;
        std::list<Network::NetAddress> list;
        const bool read = Network::ReadNetAddressList(*member, list);
        // Runs after a failed read too. The list then also ends with the element that failed, as
        // far as it was read, and that one enters the map under the text of whatever ip it holds.
        for (const Network::NetAddress& address : list) record.addresses.insert_or_assign(address.ToString(), address);
        return read;
      }};
}

const JSON::FieldTable<Record>& Fields() {
  using JSON::ConvertedField;
  using JSON::ValueOrDefault;
  // "Index" has -1 as its default here, while a new record starts at 0.
  static const JSON::FieldTable<Record> table{
      ValueOrDefault(JSON::Field(L"Index", &Record::index, -1)),
      ConvertedField(L"Name", &Record::name, NameText, NameFromText, std::wstring()),
      ValueOrDefault(JSON::Field(L"Flags", &Record::flags)),
      ConvertedField(L"Type", &Record::type, NetworkInterfaceTypeToName, NetworkInterfaceTypeFromName,
                     std::wstring(L"Undefined")),
      ConvertedField(L"State", &Record::state, NetworkInterfaceStateToName, NetworkInterfaceStateFromName,
                     std::wstring(L"Undefined")),
      ValueOrDefault(JSON::Field(L"MTU", &Record::mtu)),
      ConvertedField(L"EthernetAddress", &Record::ethernetAddress, MacText, MacFromText, std::wstring()),
      ConvertedField(L"BroadbandAddress", &Record::broadbandAddress, MacText, MacFromText, std::wstring()),
      AddressesField(),
  };
  return table;
}

}  // namespace

std::wstring_view NetworkInterfaceTypeToName(int32_t type) { return kTypeNames.NameOf(type); }
std::wstring_view NetworkInterfaceStateToName(int32_t state) { return kStateNames.NameOf(state); }
// A missing "Type" is read as "Undefined" and gives -1, but a text that is no known name gives 0,
// which is Loopback; for a state, 0 is Down.
int32_t NetworkInterfaceTypeFromName(std::wstring_view name) { return kTypeNames.ValueOf(name); }
int32_t NetworkInterfaceStateFromName(std::wstring_view name) { return kStateNames.ValueOf(name); }

void NetworkInterfaceRecord::ToJson(JSON::Value& object) const { Fields().Write(*this, object); }

bool NetworkInterfaceRecord::FromJson(const JSON::Value& object) { return Fields().Read(*this, object); }
