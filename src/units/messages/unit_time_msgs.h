#pragma once
// "cur_time", the answer to a unit's "get_time": the local time ("td") and UTC ("utc") as texts
// "YYYY/MM/DD HH:MM:SS.mmm". Both are required, each a text of exactly 23 characters; a text of
// that length that does not have the form leaves its record as it was.

#include "foundation/json/field_table.h"
#include "foundation/time/unpacked_value.h"
#include "links/json_msg/table_msg.h"

namespace Network {

class JsonMsgCurTime final : public TableMsg<JsonMsgCurTime> {
 public:
  static constexpr const wchar_t* kType = L"cur_time";
  static constexpr const char* kMissingTimeText = "Both time string parameters are mandatory for 'cur_time' message";

  // Carries the time of its making.
  JsonMsgCurTime() : TableMsg(kType) { SetNow(); }

  // Both records from the clock in force: local time and UTC.
  void SetNow();

  UnpackedValue Td;
  UnpackedValue Utc;

  static const JSON::FieldTable<JsonMsgCurTime>& Fields();
};

}  // namespace Network
