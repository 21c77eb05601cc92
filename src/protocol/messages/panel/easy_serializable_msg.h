#pragma once
// A product message whose keys are nothing but its field table, each key bound to a member of one
// of five kinds, told by the member's type:
//   0  std::wstring          a text; absent or not a text reads empty
//   1  uint8_t               an unsigned number, read as an unsigned 32-bit number (0 when
//   2  uint16_t              absent, not an integer, negative or above 4294967295) and kept in
//   3  uint32_t              the member's low 8, 16 or 32 bits
//   4  EasyNumber            a signed 32-bit integer or a 32-bit float: an integer in range reads
//                            as the integer, a double a float can hold as the float; anything
//                            else, or no key, leaves the member as it was
// No value fails such a message; only its envelope can. The tables are static tables of member
// pointers, so a copied or moved message writes its own values.
//
//   class JsonMsgLed final : public EasySerializableMsgBase<JsonMsgLed> { ... uint8_t Red = 0; ... };
//   table: EasyField(L"red", &JsonMsgLed::Red), ...

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "foundation/json/field_kinds.h"
#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"

namespace Network::Quorvel {

// Kind 4: a number sent either as a signed 32-bit integer or as a 32-bit float.
using EasyNumber = std::variant<int32_t, float>;

template <typename Derived>
class EasySerializableMsgBase : public TableMsg<Derived> {
 public:
  using TableMsg<Derived>::TableMsg;
};

namespace easy_fields {

// Kinds 1 to 3.
template <typename N>
struct LowBitsCodec {
  void Write(JSON::Value& target, const N& value) const { target.SetUInt64(value); }
  bool Read(const JSON::Value& source, N& value) const {
    value = static_cast<N>(source.GetUInt32());
    return true;
  }
};

// Kind 4; throws for a value of neither form, which the field then ignores.
struct EasyNumberCodec {
  void Write(JSON::Value& target, const EasyNumber& value) const {
    if (const auto* integer = std::get_if<int32_t>(&value)) {
      target.SetInt64(*integer);
    } else {
      target.SetDouble(std::get<float>(value));
    }
  }
  bool Read(const JSON::Value& source, EasyNumber& value) const {
    if (source.GetType() == JSON::ValueType::Double) {
      value = JSON::ReadFiniteFloat(source);
    } else {
      value = source.GetInt32();
    }
    return true;
  }
};

}  // namespace easy_fields

// The table entry of one key, its kind told by the member's type.
template <typename Msg, typename Member>
JSON::FieldDef<Msg> EasyField(std::wstring_view key, Member Msg::*member) {
  if constexpr (std::is_same_v<Member, std::wstring>) {
    return JSON::Field(key, member);
  } else if constexpr (std::is_same_v<Member, EasyNumber>) {
    return JSON::KeepingField(key, member, easy_fields::EasyNumberCodec{});
  } else {
    static_assert(std::is_same_v<Member, uint8_t> || std::is_same_v<Member, uint16_t> ||
                      std::is_same_v<Member, uint32_t>,
                  "an easy field is a text, an unsigned 8-, 16- or 32-bit number or an EasyNumber");
    return JSON::Field(key, member, Member{0}, easy_fields::LowBitsCodec<Member>{});
  }
}

}  // namespace Network::Quorvel
