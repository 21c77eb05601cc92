#pragma once
// The bypass of a unit's audio path: "bypass" (the unit's report) and "set_bypass". Written as
// "on" or "off"; only the text "on" reads as on, anything else (or nothing) as off.

#include <string>

#include "foundation/json/field_kinds.h"
#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"

namespace Network {

template <const wchar_t* Type>
class UnitBypassMsg final : public TableMsg<UnitBypassMsg<Type>> {
 public:
  static constexpr const wchar_t* kType = Type;
  UnitBypassMsg() : TableMsg<UnitBypassMsg<Type>>(kType) {}

  bool Bypass = false;

  static const JSON::FieldTable<UnitBypassMsg>& Fields() {
    static const JSON::FieldTable<UnitBypassMsg> table{JSON::ConvertedField<std::wstring>(
        L"bypass", &UnitBypassMsg::Bypass, [](bool on) { return std::wstring(on ? L"on" : L"off"); },
        [](const std::wstring& text) { return text == L"on"; }, std::wstring(L"off"))};
    return table;
  }
};

inline constexpr wchar_t kBypassType[] = L"bypass";
inline constexpr wchar_t kSetBypassType[] = L"set_bypass";
using JsonMsgBypass = UnitBypassMsg<kBypassType>;
using JsonMsgSetBypass = UnitBypassMsg<kSetBypassType>;

}  // namespace Network
