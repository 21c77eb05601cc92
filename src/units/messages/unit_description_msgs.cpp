/*
 * Pairs each member of the unit description with its JSON key, using strict fields throughout.
 */
#include "units/messages/unit_description_msgs.h"

#include "foundation/json/field_kinds.h"

namespace Network {

const JSON::FieldTable<JsonMsgDevInfo>& JsonMsgDevInfo::Fields() {
  // Built on the first call and shared by later ones; the language makes other threads wait while
  // one initialises it. A new member needs its own row here, or the table does not know it.
  static const JSON::FieldTable<JsonMsgDevInfo> table{
      JSON::StrictField(L"unit_id", &JsonMsgDevInfo::UnitId),
      JSON::StrictField(L"unit_type", &JsonMsgDevInfo::UnitType),
      JSON::StrictField(L"hardware", &JsonMsgDevInfo::Hardware),
      JSON::StrictField(L"firmware", &JsonMsgDevInfo::Firmware),
      JSON::StrictField(L"software", &JsonMsgDevInfo::Software),
      JSON::StrictField(L"audio_protocol", &JsonMsgDevInfo::AudioProtocol),
      JSON::StrictField(L"control_protocol", &JsonMsgDevInfo::ControlProtocol),
      JSON::StrictField(L"rtp_port", &JsonMsgDevInfo::RtpPort),
      JSON::StrictField(L"inputs", &JsonMsgDevInfo::Inputs),
      JSON::StrictField(L"outputs", &JsonMsgDevInfo::Outputs),
  };
  return table;
}

}  // namespace Network
