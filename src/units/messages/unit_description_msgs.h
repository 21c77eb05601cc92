#pragma once
// "dev_info": a unit's description, the answer to "get_dev_info" and to discovery's "dev_find".
// Every key is required: a missing key, another JSON type or a number outside u32 refuses the
// message.

#include <cstdint>
#include <string>

#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"

namespace Network {

class JsonMsgDevInfo final : public TableMsg<JsonMsgDevInfo> {
 public:
  static constexpr const wchar_t* kType = L"dev_info";
  JsonMsgDevInfo() : TableMsg(kType) {}

  std::wstring UnitId;    // "unit_id"
  std::wstring UnitType;  // "unit_type": the model name
  uint32_t Hardware = 1;
  uint32_t Firmware = 1;
  uint32_t Software = 1;
  uint32_t AudioProtocol = 1;    // selects the RTP payload type numbering
  uint32_t ControlProtocol = 1;
  uint32_t RtpPort = 0;          // the unit's first RTP receive port
  uint32_t Inputs = 0;           // stereo streams from the unit
  uint32_t Outputs = 0;          // stereo streams to the unit

  static const JSON::FieldTable<JsonMsgDevInfo>& Fields();
};

}  // namespace Network
