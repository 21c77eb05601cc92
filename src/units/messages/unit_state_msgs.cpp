/*
 * Gives the unit state and routing messages their JSON form. The field tables tie each member to a
 * key and a codec, and the codecs turn one element into text and back. The codecs clear what they
 * fill and return true even for an element they cannot use, so a bad element keeps its place in
 * the list and the ones after it keep their input index. What refuses a message is thrown by the
 * fields instead.
 */
#include "units/messages/unit_state_msgs.h"

#include <string>

#include "foundation/text/enum_name_table.h"

namespace Network {
namespace {

constexpr auto kSelectNames =
    MakeEnumNameTable<UnitInputSelect>({{UnitInputSelect::Aes, L"aes"}, {UnitInputSelect::Analog, L"analog"}});
constexpr auto kGainNames = MakeEnumNameTable<UnitInputGain>(
    {{UnitInputGain::Minus10dBu, L"-10dBu"}, {UnitInputGain::Plus4dBu, L"+4dBu"}});

constexpr const wchar_t* kOff = L"off";

}  // namespace

std::wstring_view UnitInputSelectToName(UnitInputSelect select) { return kSelectNames.NameOf(select); }
UnitInputSelect UnitInputSelectFromName(std::wstring_view name) { return kSelectNames.ValueOf(name); }
std::wstring_view UnitInputGainToName(UnitInputGain gain) { return kGainNames.NameOf(gain); }
UnitInputGain UnitInputGainFromName(std::wstring_view name) { return kGainNames.ValueOf(name); }

const JSON::FieldTable<UnitInputSetting>& UnitInputSetting::Fields() {
  // None is the value each name field treats as not given, which is why the name tables above have
  // no entry for it.
  static const JSON::FieldTable<UnitInputSetting> table{
      JSON::SparseField(L"select", &UnitInputSetting::Select, UnitInputSelect::None,
                        JSON::MakeNameCodec<UnitInputSelect>(UnitInputSelectToName, UnitInputSelectFromName)),
      JSON::SparseField(L"gain", &UnitInputSetting::Gain, UnitInputGain::None,
                        JSON::MakeNameCodec<UnitInputGain>(UnitInputGainToName, UnitInputGainFromName)),
      IntegerOnlyField(L"freq", &UnitInputSetting::Freq),
  };
  return table;
}

// Given is tested first, so a Target left in a route that is not given never reaches the wire.
void UnitInputRouteCodec::Write(JSON::Value& target, const UnitInputRoute& route) const {
  if (!route.Given) {
    target.SetString(std::wstring());
  } else if (!route.Target.IsSet()) {
    target.SetCString(kOff);
  } else {
    target.SetString(route.Target.ToString());
  }
}

bool UnitInputRouteCodec::Read(const JSON::Value& source, UnitInputRoute& route) const {
  route = UnitInputRoute{};
  if (source.GetType() != JSON::ValueType::String || source.GetWStringView().empty()) return true;
  // From here the route counts as given, whatever the text holds: "off" and "abc" both end as
  // given with no target, while "" or a number has already returned as not given.
  route.Given = true;
  if (source.GetWStringView() != kOff) route.Target.ParseAddressPort(source.GetWStringView());
  // A target without a port could not be written back as one: the input reads as off.
  if (!route.Target.HasAddressAndPort()) route.Target.Reset();
  return true;
}

void UnitAddressCodec::Write(JSON::Value& target, const SockAddr& address) const {
  target.SetString(address.IsSet() ? address.ToString() : std::wstring());
}

bool UnitAddressCodec::Read(const JSON::Value& source, SockAddr& address) const {
  // Cleared first, so an element that is not a string reads as unset.
  address.Reset();
  if (source.GetType() == JSON::ValueType::String) address.ParseAddressPort(source.GetWStringView());
  // An address without a port could not be written back as one.
  if (!address.HasAddressAndPort()) address.Reset();
  return true;
}

const JSON::FieldTable<JsonMsgSetInputs>& JsonMsgSetInputs::Fields() {
  static const JSON::FieldTable<JsonMsgSetInputs> table{
      NonEmptyArrayField(L"inputs", &JsonMsgSetInputs::Inputs, UnitInputRouteCodec{}, WhenNotArray::Fails),
  };
  return table;
}

const JSON::FieldTable<JsonMsgInputs>& JsonMsgInputs::Fields() {
  static const JSON::FieldTable<JsonMsgInputs> table{
      NonEmptyArrayField(L"inputs", &JsonMsgInputs::Inputs, UnitAddressCodec{}, WhenNotArray::Fails),
  };
  return table;
}

}  // namespace Network
