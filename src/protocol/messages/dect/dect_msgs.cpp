/*
 * Ties the members of each DECT message to JSON keys through a field table, which the message base
 * uses to write and read them. The tables stand alone: no message here checks its values after
 * reading, so judging them is left to whoever receives the message. Key spellings differ between
 * messages and are part of what peers exchange, so they must not be made uniform.
 */
#include "protocol/messages/dect/dect_msgs.h"

#include "foundation/json/field_kinds.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace Network::Quorvel {

namespace {

using QuorvelCommon::EDectRegistrationMode;

// A mode read absent, not a text or unknown is Roaming, the value 0.
constexpr EnumJsonForm<EDectRegistrationMode> kRegistrationModeForm{
    EDectRegistrationMode::Roaming, &QuorvelCommon::DectRegistrationModeToName,
    &QuorvelCommon::DectRegistrationModeFromName};

}  // namespace

const JSON::FieldTable<JsonMsgDectUnitPresence>& JsonMsgDectUnitPresence::Fields() {
  // The table is built on the first call and shared by all messages of this type afterwards; the
  // language makes that first build thread-safe.
  static const JSON::FieldTable<JsonMsgDectUnitPresence> table{
      JSON::ListField(L"dect-unit-presences", &JsonMsgDectUnitPresence::UnitPresences),
  };
  return table;
}

const JSON::FieldTable<JsonMsgDectRegistrationMode>& JsonMsgDectRegistrationMode::Fields() {
  using M = JsonMsgDectRegistrationMode;
  // Reading a message without the mode key changes the initial Direct to Roaming, so Direct after
  // a reading means that the peer named it.
  static const JSON::FieldTable<M> table{
      RecordFields::NameField(L"dect-registration-mode", &M::RegistrationMode, kRegistrationModeForm),
      JSON::Field(L"dect-number", &M::DectNumber),
  };
  return table;
}

const JSON::FieldTable<JsonMsgDectUnitButtonEvent>& JsonMsgDectUnitButtonEvent::Fields() {
  using M = JsonMsgDectUnitButtonEvent;
  // The unit's id is "dect-unit-id" here but "DectUnitId" in the partner list, own name and
  // roaming messages.
  static const JSON::FieldTable<M> table{
      JSON::Field(L"dect-unit-id", &M::UnitId),
      JSON::Field(L"action", &M::Action),
      JSON::Field(L"button-number", &M::ButtonNumber),
  };
  return table;
}

const JSON::FieldTable<JsonMsgDectPartnerInfoList>& JsonMsgDectPartnerInfoList::Fields() {
  using M = JsonMsgDectPartnerInfoList;
  static const JSON::FieldTable<M> table{
      JSON::Field(L"DectUnitId", &M::DectUnitId),
      JSON::ListField(L"PartnerInfos", &M::PartnerInfos),
  };
  return table;
}

const JSON::FieldTable<JsonMsgDectAbonentOwnName>& JsonMsgDectAbonentOwnName::Fields() {
  using M = JsonMsgDectAbonentOwnName;
  static const JSON::FieldTable<M> table{
      JSON::Field(L"DectUnitId", &M::DectUnitId),
      JSON::Field(L"DectAbonentName", &M::DectAbonentName),
  };
  return table;
}

const JSON::FieldTable<JsonMsgDectAbonentRoamingParam>& JsonMsgDectAbonentRoamingParam::Fields() {
  using M = JsonMsgDectAbonentRoamingParam;
  // Reading into a message that already holds thresholds leaves them in place when the key is
  // absent, so a reused object can carry values from an earlier reading.
  static const JSON::FieldTable<M> table{
      JSON::Field(L"DectUnitId", &M::DectUnitId),
      JSON::KeepingField(L"DectRoamingParam", &M::DectRoamingParam),
  };
  return table;
}

const JSON::FieldTable<JsonMsgDectUnregistration>& JsonMsgDectUnregistration::Fields() {
  // If the second of three elements cannot be read, the third is not reached, and the message
  // still succeeds with a shorter list.
  static const JSON::FieldTable<JsonMsgDectUnregistration> table{
      JSON::ListField(L"Infos", &JsonMsgDectUnregistration::Infos),
  };
  return table;
}

const JSON::FieldTable<JsonMsgDeleteRegistrationById>& JsonMsgDeleteRegistrationById::Fields() {
  // An empty id does not fail the reading.
  static const JSON::FieldTable<JsonMsgDeleteRegistrationById> table{
      JSON::Field(L"AbonentId", &JsonMsgDeleteRegistrationById::AbonentId),
  };
  return table;
}

}  // namespace Network::Quorvel
