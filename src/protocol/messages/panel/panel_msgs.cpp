#include "protocol/messages/panel/panel_msgs.h"

#include "protocol/fields/record_fields.h"

namespace Network::Quorvel {

namespace {

// A button's id: written as the unsigned number it holds, read as a signed 32-bit number (0 when
// absent, not an integer or out of that range), which the id then holds.
JSON::FieldDef<JsonMsgButtonEvent> ButtonIdField(std::wstring_view key, uint32_t JsonMsgButtonEvent::*member) {
  return JSON::Field(key, member, 0u, RecordFields::NumberCodec<uint32_t>{});
}

}  // namespace

const JSON::FieldTable<JsonMsgButtonEvent>& JsonMsgButtonEvent::Fields() {
  using M = JsonMsgButtonEvent;
  static const JSON::FieldTable<M> table{
      ButtonIdField(L"btn_id", &M::BtnId),
      ButtonIdField(L"direction_id", &M::DirectionId),
      ButtonIdField(L"action", &M::Action),
      JSON::Field(L"device_id", &M::DeviceId),
  };
  return table;
}

const JSON::FieldTable<JsonMsgLed>& JsonMsgLed::Fields() {
  static const JSON::FieldTable<JsonMsgLed> table{
      EasyField(L"led_id", &JsonMsgLed::LedId),
      EasyField(L"red", &JsonMsgLed::Red),
      EasyField(L"green", &JsonMsgLed::Green),
      EasyField(L"blue", &JsonMsgLed::Blue),
  };
  return table;
}

const JSON::FieldTable<JsonMsgScreen>& JsonMsgScreen::Fields() {
  using M = JsonMsgScreen;
  static const JSON::FieldTable<M> table{
      EasyField(L"screen_id", &M::ScreenId),
      EasyField(L"x", &M::X),
      EasyField(L"y", &M::Y),
      EasyField(L"width", &M::Width),
      EasyField(L"height", &M::Height),
      JSON::Field(L"device_id", &M::DeviceId),
  };
  return table;
}

const JSON::FieldTable<JsonMsgPartnerInfoList>& JsonMsgPartnerInfoList::Fields() {
  using M = JsonMsgPartnerInfoList;
  static const JSON::FieldTable<M> table{
      EasyField(L"intercom_self_state", &M::IntercomSelfState),
      EasyField(L"intercom_partner_state", &M::IntercomPartnerState),
  };
  return table;
}

}  // namespace Network::Quorvel
