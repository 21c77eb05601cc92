#include "net/net_address.h"

#include "foundation/json/field_kinds.h"
#include "foundation/json/json_value.h"
#include "foundation/text/enum_name_table.h"
#include "foundation/text/utf8.h"

namespace Network {
namespace {

constexpr auto kFamilyNames = MakeEnumNameTable<int32_t>({
    {NetAddressFamilyUnspecified, L"Unspecified"},
    {NetAddressFamilyV4, L"V4"},
    {NetAddressFamilyV6, L"V6"},
});

constexpr auto kScopeNames = MakeEnumNameTable<int32_t>({
    {NetAddressScopeAbonent, L"Abonent"},
    {NetAddressScopeHost, L"Host"},
    {NetAddressScopeLink, L"Link"},
    {NetAddressScopeGlobal, L"Global"},
});

std::wstring AddressText(const IpAddress& address) { return Utf8ToWide(address.ToString()); }
// A missing or non-text address reads as the empty text, which throws like any text that is
// not an address.
IpAddress ParseAddress(const std::wstring& text) { return IpAddress::Parse(WideToUtf8(text)); }

// In reading order: the addresses first, so that one that does not parse leaves the rest as
// they were.
const JSON::FieldTable<NetAddress>& Fields() {
  using JSON::ConvertedField;
  static const JSON::FieldTable<NetAddress> table{
      ConvertedField(L"IP", &NetAddress::ip, AddressText, ParseAddress, std::wstring()),
      ConvertedField(L"Broadcast", &NetAddress::broadcast, AddressText, ParseAddress, std::wstring()),
      ConvertedField(L"Scope", &NetAddress::scope, NetAddressScopeToName, NetAddressScopeFromName,
                     std::wstring(L"Abonent")),
      ConvertedField(L"Family", &NetAddress::family, NetAddressFamilyToName, NetAddressFamilyFromName,
                     std::wstring(L"Unspecified")),
      JSON::ValueOrDefault(JSON::Field(L"Flags", &NetAddress::flags)),
      // Written as a number; only the low byte of what is read is kept.
      ConvertedField(
          L"PrefixLength", &NetAddress::prefixLength, [](uint8_t length) { return uint32_t{length}; },
          [](uint32_t stored) { return static_cast<uint8_t>(stored & 0xFFu); }, uint32_t{0}),
  };
  return table;
}

}  // namespace

std::wstring_view NetAddressFamilyToName(int32_t family) { return kFamilyNames.NameOf(family); }
std::wstring_view NetAddressScopeToName(int32_t scope) { return kScopeNames.NameOf(scope); }
int32_t NetAddressFamilyFromName(std::wstring_view name) { return kFamilyNames.ValueOf(name); }
int32_t NetAddressScopeFromName(std::wstring_view name) { return kScopeNames.ValueOf(name); }

void NetAddress::ToJson(JSON::Value& object) const { Fields().Write(*this, object); }

bool NetAddress::FromJson(const JSON::Value& object) { return Fields().Read(*this, object); }

bool ReadNetAddressList(const JSON::Value& array, std::list<NetAddress>& list) {
  list.clear();
  try {
    const size_t count = array.ArraySize();
    for (size_t i = 0; i < count; ++i) {
      const JSON::Value& element = array.At(i);
      list.emplace_back();
      if (element.GetType() != JSON::ValueType::Object) return false;
      list.back().FromJson(element);
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace Network
