#pragma once
// The panel events of the product catalogue, each an easy-serializable message: a button
// ("btn"), an LED colour ("led"), a screen rectangle ("screen") and a pair of intercom states
// ("partner-info-list"). Every member is 0 or unset until read or filled by the sender.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json/field_table.h"
#include "protocol/messages/panel/easy_serializable_msg.h"

namespace Network::Quorvel {

// A button of a panel. Its three ids are written unsigned and read signed: an id above
// 2147483647, or a negative one written by another sender, reads as 0.
class JsonMsgButtonEvent final : public EasySerializableMsgBase<JsonMsgButtonEvent> {
 public:
  static constexpr const wchar_t* kType = L"btn";
  JsonMsgButtonEvent() : EasySerializableMsgBase(kType) {}

  uint32_t BtnId = 0;        // "btn_id"
  uint32_t DirectionId = 0;  // "direction_id"
  uint32_t Action = 0;       // "action"
  std::optional<std::wstring> DeviceId;  // "device_id": set only as a text

  static const JSON::FieldTable<JsonMsgButtonEvent>& Fields();
};

class JsonMsgLed final : public EasySerializableMsgBase<JsonMsgLed> {
 public:
  static constexpr const wchar_t* kType = L"led";
  JsonMsgLed() : EasySerializableMsgBase(kType) {}

  uint32_t LedId = 0;  // "led_id"
  uint8_t Red = 0;     // "red", "green", "blue": the low 8 bits of what is read
  uint8_t Green = 0;
  uint8_t Blue = 0;

  static const JSON::FieldTable<JsonMsgLed>& Fields();
};

class JsonMsgScreen final : public EasySerializableMsgBase<JsonMsgScreen> {
 public:
  static constexpr const wchar_t* kType = L"screen";
  JsonMsgScreen() : EasySerializableMsgBase(kType) {}

  uint32_t ScreenId = 0;  // "screen_id"
  uint32_t X = 0;         // "x", "y", "width", "height"
  uint32_t Y = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::optional<std::wstring> DeviceId;  // "device_id": set only as a text

  static const JSON::FieldTable<JsonMsgScreen>& Fields();
};

class JsonMsgPartnerInfoList final : public EasySerializableMsgBase<JsonMsgPartnerInfoList> {
 public:
  static constexpr const wchar_t* kType = L"partner-info-list";
  JsonMsgPartnerInfoList() : EasySerializableMsgBase(kType) {}

  uint32_t IntercomSelfState = 0;     // "intercom_self_state"
  uint32_t IntercomPartnerState = 0;  // "intercom_partner_state"

  static const JSON::FieldTable<JsonMsgPartnerInfoList>& Fields();
};

}  // namespace Network::Quorvel
