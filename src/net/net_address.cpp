#include "net/net_address.h"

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

IpAddress ReadAddress(const JSON::Value& object, std::wstring_view key) {
  return IpAddress::Parse(WideToUtf8(object.GetWStringOr(key, L"")));
}

}  // namespace

std::wstring_view NetAddressFamilyToName(int32_t family) { return kFamilyNames.NameOf(family); }
std::wstring_view NetAddressScopeToName(int32_t scope) { return kScopeNames.NameOf(scope); }
int32_t NetAddressFamilyFromName(std::wstring_view name) { return kFamilyNames.ValueOf(name); }
int32_t NetAddressScopeFromName(std::wstring_view name) { return kScopeNames.ValueOf(name); }

void NetAddress::ToJson(JSON::Value& object) const {
  object[L"IP"].SetString(Utf8ToWide(ip.ToString()));
  object[L"Broadcast"].SetString(Utf8ToWide(broadcast.ToString()));
  object[L"Scope"].SetString(std::wstring(NetAddressScopeToName(scope)));
  object[L"Family"].SetString(std::wstring(NetAddressFamilyToName(family)));
  object[L"Flags"].SetUInt32(flags);
  object[L"PrefixLength"].SetUInt32(prefixLength);
}

bool NetAddress::FromJson(const JSON::Value& object) {
  ip = ReadAddress(object, L"IP");
  broadcast = ReadAddress(object, L"Broadcast");
  scope = NetAddressScopeFromName(object.GetWStringOr(L"Scope", L"Abonent"));
  family = NetAddressFamilyFromName(object.GetWStringOr(L"Family", L"Unspecified"));
  flags = object.GetUInt32Or(L"Flags", 0);
  prefixLength = static_cast<uint8_t>(object.GetUInt32Or(L"PrefixLength", 0) & 0xFFu);
  return true;
}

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
