/*
 * Binds the keys of the SIP messages to their members, one table per message, and TableMsg writes
 * and reads through those tables. Each table is a function-local static: it is built on the first
 * call, once even if threads race for it, and the returned reference stays valid afterwards. The
 * entries hold member pointers, not values, so one table serves all messages of its type. The
 * choice of field helper decides what an absent or unreadable key does to the member.
 */
#include "protocol/messages/sip/sip_msgs.h"

#include "foundation/json/field_kinds.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace Network::Quorvel {

namespace {

using QuorvelCommon::AbonentRefField;
using QuorvelCommon::kOnAirStateJsonForm;

}  // namespace

const JSON::FieldTable<JsonMsgSipAriConnectionState>& JsonMsgSipAriConnectionState::Fields() {
  static const JSON::FieldTable<JsonMsgSipAriConnectionState> table{
      JSON::Field(L"connected", &JsonMsgSipAriConnectionState::Connected),
  };
  return table;
}

const JSON::FieldTable<JsonMsgSipStatusList>& JsonMsgSipStatusList::Fields() {
  static const JSON::FieldTable<JsonMsgSipStatusList> table{
      JSON::ListField(L"Abonents", &JsonMsgSipStatusList::Abonents),
  };
  return table;
}

const JSON::FieldTable<JsonMsgSipSessionInfoList>& JsonMsgSipSessionInfoList::Fields() {
  static const JSON::FieldTable<JsonMsgSipSessionInfoList> table{
      JSON::ListField(L"Abonents", &JsonMsgSipSessionInfoList::Abonents),
  };
  return table;
}

// SessionInfo is the whole content of this message, so a present value that is not an object fails
// the reading. An absent key passes and leaves whatever the member held before.
const JSON::FieldTable<JsonMsgAbonentSipSessionInfo>& JsonMsgAbonentSipSessionInfo::Fields() {
  static const JSON::FieldTable<JsonMsgAbonentSipSessionInfo> table{
      JSON::StrictField(L"SessionInfo", &JsonMsgAbonentSipSessionInfo::SessionInfo, JSON::WhenAbsent::Keeps),
  };
  return table;
}

// Unlike the AbonentRefField entries below, this one does not clear the reference when the key is
// absent, which matters if one message object is read into twice.
const JSON::FieldTable<JsonMsgReqAbonentSipSessionInfo>& JsonMsgReqAbonentSipSessionInfo::Fields() {
  static const JSON::FieldTable<JsonMsgReqAbonentSipSessionInfo> table{
      JSON::KeepingField(L"Abonent", &JsonMsgReqAbonentSipSessionInfo::Abonent),
  };
  return table;
}

const JSON::FieldTable<JsonMsgMakeSipCall>& JsonMsgMakeSipCall::Fields() {
  static const JSON::FieldTable<JsonMsgMakeSipCall> table{
      AbonentRefField(L"QorAbonent", &JsonMsgMakeSipCall::QorAbonent),
      JSON::Field(L"DestSipAddr", &JsonMsgMakeSipCall::DestSipAddr),
  };
  return table;
}

// Lists just the keys this type adds. QorAbonent and DestSipAddr come from the table of
// JsonMsgMakeSipCall, named as the base in TableMsg; repeating them here would handle them twice.
const JSON::FieldTable<JsonMsgReqMakeSipCall>& JsonMsgReqMakeSipCall::Fields() {
  static const JSON::FieldTable<JsonMsgReqMakeSipCall> table{
      AbonentRefField(L"AskingAbonent", &JsonMsgReqMakeSipCall::AskingAbonent),
      JSON::StrictField(L"ConnectionId", &JsonMsgReqMakeSipCall::ConnectionId, JSON::WhenAbsent::Keeps),
  };
  return table;
}

const JSON::FieldTable<JsonMsgSendDTMF>& JsonMsgSendDTMF::Fields() {
  static const JSON::FieldTable<JsonMsgSendDTMF> table{
      AbonentRefField(L"QorAbonent", &JsonMsgSendDTMF::QorAbonent),
      JSON::Field(L"DTMF", &JsonMsgSendDTMF::DTMF),
  };
  return table;
}

// SipError is a number of its own beside the "code" of the common error, which the base handles.
const JSON::FieldTable<JsonMsgSipError>& JsonMsgSipError::Fields() {
  static const JSON::FieldTable<JsonMsgSipError> table{
      AbonentRefField(L"QorAbonent", &JsonMsgSipError::QorAbonent),
      JSON::Field(L"SipError", &JsonMsgSipError::SipError),
  };
  return table;
}

const JSON::FieldTable<JsonMsgSipAbonentHangup>& JsonMsgSipAbonentHangup::Fields() {
  static const JSON::FieldTable<JsonMsgSipAbonentHangup> table{
      AbonentRefField(L"QorAbonent", &JsonMsgSipAbonentHangup::QorAbonent),
  };
  return table;
}

const JSON::FieldTable<JsonMsgReqSipAbonentHangup>& JsonMsgReqSipAbonentHangup::Fields() {
  static const JSON::FieldTable<JsonMsgReqSipAbonentHangup> table{
      AbonentRefField(L"AskingAbonent", &JsonMsgReqSipAbonentHangup::AskingAbonent),
  };
  return table;
}

// The two fallbacks differ: a number under HybridOnAirState reads as OffAir, while a text that
// names no known state reads as OnAir.
const JSON::FieldTable<JsonMsgSipHybridOnAirState>& JsonMsgSipHybridOnAirState::Fields() {
  static const JSON::FieldTable<JsonMsgSipHybridOnAirState> table{
      AbonentRefField(L"QorAbonent", &JsonMsgSipHybridOnAirState::QorAbonent),
      RecordFields::NameField(L"HybridOnAirState", &JsonMsgSipHybridOnAirState::HybridOnAirState, kOnAirStateJsonForm),
  };
  return table;
}

const JSON::FieldTable<JsonMsgSipAssistantCall>& JsonMsgSipAssistantCall::Fields() {
  static const JSON::FieldTable<JsonMsgSipAssistantCall> table{
      AbonentRefField(L"QorAbonent", &JsonMsgSipAssistantCall::QorAbonent),
      JSON::Field(L"CalleeUri", &JsonMsgSipAssistantCall::CalleeUri),
  };
  return table;
}

}  // namespace Network::Quorvel
