/*
 * Ties each list of the reception quality and RDS messages to its JSON key; the lists are read
 * independently of each other, so their lengths may differ and an index valid in one may lie past
 * the end of another.
 */
#include "units/messages/unit_tuner_msgs.h"

namespace Network {

const JSON::FieldTable<JsonMsgFmQuality>& JsonMsgFmQuality::Fields() {
  static const JSON::FieldTable<JsonMsgFmQuality> table{
      JSON::ListField(L"rssi", &JsonMsgFmQuality::Rssi),
      JSON::ListField(L"snr", &JsonMsgFmQuality::Snr),
      JSON::ListField(L"multipath", &JsonMsgFmQuality::Multipath),
      JSON::ListField(L"pilot", &JsonMsgFmQuality::Pilot),
      JSON::ListField(L"valid", &JsonMsgFmQuality::Valid),
  };
  return table;
}

const JSON::FieldTable<JsonMsgRdsData>& JsonMsgRdsData::Fields() {
  static const JSON::FieldTable<JsonMsgRdsData> table{
      JSON::ListField(L"psrv", &JsonMsgRdsData::Psrv),
      JSON::ListField(L"text", &JsonMsgRdsData::Text),
      JSON::ListField(L"time", &JsonMsgRdsData::Time),
  };
  return table;
}

}  // namespace Network
