/*
 * Fills the two times of "cur_time" and gives them their text form. SetNow unpacks one clock
 * reading twice, and TimeTextField builds the same strict field for either member.
 */
#include "units/messages/unit_time_msgs.h"

#include <string>

#include "foundation/json/json_exception.h"
#include "foundation/time/clock.h"

namespace Network {
namespace {

// "YYYY/MM/DD HH:MM:SS.mmm"
constexpr size_t kTimeTextLength = 23;

JSON::FieldDef<JsonMsgCurTime> TimeTextField(std::wstring_view key, UnpackedValue JsonMsgCurTime::*member) {
  return JSON::FieldDef<JsonMsgCurTime>{
      key,
      [key, member](const JsonMsgCurTime& message, JSON::Value& object) {
        // Room for the 23 characters, the terminator and 7 to spare.
        wchar_t text[kTimeTextLength + 8];
        (message.*member).WriteDateTime(text, L'/', L':', L' ');
        object[key].SetCString(text);
      },
      [member](JsonMsgCurTime& message, const JSON::Value* source) {
        // Only type and length can refuse the message. The parse result is dropped, so 23
        // characters of another form leave the time SetNow stored at construction.
        if (source == nullptr || source->GetType() != JSON::ValueType::String ||
            source->GetWStringView().size() != kTimeTextLength) {
          throw JSON::Exception(JsonMsgCurTime::kMissingTimeText);
        }
        (void)(message.*member).ParseDateTimeForm(source->GetWStringView(), L'/', L':');
        return true;
      }};
}

}  // namespace

void JsonMsgCurTime::SetNow() {
  // Read once, so both members describe the same instant.
  const int64_t now = GetWallTime100ns();
  Td.SetFromWallTime(now, true);
  Utc.SetFromWallTime(now, false);
}

const JSON::FieldTable<JsonMsgCurTime>& JsonMsgCurTime::Fields() {
  static const JSON::FieldTable<JsonMsgCurTime> table{
      TimeTextField(L"td", &JsonMsgCurTime::Td),
      TimeTextField(L"utc", &JsonMsgCurTime::Utc),
  };
  return table;
}

}  // namespace Network
