/*
 * Holds the JSON tables of the intercom connection messages and the two Deserialize overrides that
 * need more than a table. Creation, removal and commutator changes rely on their tables alone. The
 * single-connection message reads its envelope and then the record at the same level, turning a
 * failed record into an ErrInfo. The list message reads its envelope only if there is a "msg_id",
 * then its elements.
 */
#include "protocol/messages/intercom/intercom_msgs.h"

#include <utility>

#include "foundation/json/field_kinds.h"
#include "foundation/json/field_table_result.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace Network::Quorvel {

namespace {

using QuorvelCommon::AbonentRefField;
using QuorvelCommon::EIntercomConnectionType;
using QuorvelCommon::IntercomAbonentRefPair;

// PartnerConnection is also the initial value of ConnectionType in the create message; keep the
// two the same.
constexpr EnumJsonForm<EIntercomConnectionType> kConnectionTypeForm{EIntercomConnectionType::PartnerConnection,
                                                                    &QuorvelCommon::IntercomConnectionTypeToName,
                                                                    &QuorvelCommon::IntercomConnectionTypeFromName};

// A connected pair whose two ends are each read when present; anything else reads cleared ends.
JSON::TableCodec<IntercomAbonentRefPair> ConnectedPairCodec() {
  // Static because the codec returned below stores only a pointer to it; an automatic table would
  // be gone when the codec is used.
  static const JSON::FieldTable<IntercomAbonentRefPair> table{
      AbonentRefField(L"Source", &IntercomAbonentRefPair::first),
      AbonentRefField(L"Destination", &IntercomAbonentRefPair::second),
  };
  return JSON::TableCodec<IntercomAbonentRefPair>{&table};
}

}  // namespace

const JSON::FieldTable<JsonMsgCreateIntercomConnection>& JsonMsgCreateIntercomConnection::Fields() {
  using M = JsonMsgCreateIntercomConnection;
  // Only SelfSlot is optional here, so an unset slot stays distinct from slot 0.
  static const JSON::FieldTable<M> table{
      AbonentRefField(L"Self", &M::Self),
      AbonentRefField(L"Partner", &M::Partner),
      RecordFields::NameField(L"ConnectionType", &M::ConnectionType, kConnectionTypeForm),
      JSON::Field(L"SelfSlot", &M::SelfSlot),
  };
  return table;
}

const JSON::FieldTable<JsonMsgRemoveIntercomConnection>& JsonMsgRemoveIntercomConnection::Fields() {
  static const JSON::FieldTable<JsonMsgRemoveIntercomConnection> table{
      JSON::Field(L"ConnectionId", &JsonMsgRemoveIntercomConnection::ConnectionId),
      JSON::Field(L"RequesterId", &JsonMsgRemoveIntercomConnection::RequesterId),
  };
  return table;
}

const JSON::FieldTable<JsonMsgIntercomGuiAction>& JsonMsgIntercomGuiAction::Fields() {
  // The record's own table is embedded, so "ConnectionId" stands beside the envelope's keys and
  // not in a nested object, and a key added to IntercomGuiAction appears in this message too.
  static const JSON::FieldTable<JsonMsgIntercomGuiAction> table{
      JSON::EmbeddedFields<JsonMsgIntercomGuiAction, IntercomGuiAction>(),
  };
  return table;
}

ErrInfo JsonMsgIntercomGuiAction::Deserialize(const JSON::Value& source) {
  // Calls JsonMsg directly, past TableMsg, so that the record is read once, by SetFromJson below.
  // An envelope failure returns before any member of the record is touched.
  ErrInfo result = JsonMsg::Deserialize(source);
  if (!result.IsOk()) return result;
  if (!SetFromJson(source)) {
    result = ERR_INFO("Network::Quorvel::JsonMsgIntercomGuiAction::Deserialize");
    result.SetText(L"Unexpected error during IntercomGuiAction::SetFromJson");
  }
  return result;
}

const JSON::FieldTable<JsonMsgIntercomGuiActions>& JsonMsgIntercomGuiActions::Fields() {
  static const JSON::FieldTable<JsonMsgIntercomGuiActions> table{
      JSON::ListField(L"Actions", &JsonMsgIntercomGuiActions::Actions),
  };
  return table;
}

ErrInfo JsonMsgIntercomGuiActions::Deserialize(const JSON::Value& source) {
  // The type is tested first so that FindMember is asked only of an object; any other value goes
  // on to ReadFields. A present "msg_id" makes the envelope binding: if it fails, "Actions" is not
  // read.
  if (source.GetType() == JSON::ValueType::Object && source.FindMember(L"msg_id") != nullptr) {
    ErrInfo envelope = JsonMsg::Deserialize(source);
    if (!envelope.IsOk()) return envelope;
  }
  return JSON::ReadFields(ERR_INFO("Network::Quorvel::JsonMsgIntercomGuiActions::Deserialize"), Fields(), *this,
                          source);
}

const JSON::FieldTable<JsonMsgCommutatorAction::TappedAbonent>& JsonMsgCommutatorAction::TappedAbonent::Fields() {
  // Strict entries make the pair all or nothing: an object with "Ref" but no "State" leaves
  // TappedAbonentInfo unset, not half filled.
  static const JSON::FieldTable<TappedAbonent> table{
      JSON::StrictField(L"Ref", &TappedAbonent::Ref),
      JSON::StrictField(L"State", &TappedAbonent::State),
  };
  return table;
}

const JSON::FieldTable<JsonMsgCommutatorAction>& JsonMsgCommutatorAction::Fields() {
  using M = JsonMsgCommutatorAction;
  // The pair members follow two rules. In ConnectedAbonents a lone "Source" is enough, and the
  // other end is cleared. In the disconnected and blocked lists an incomplete pair ends the list:
  // of three pairs whose second lacks a member, only the first is kept.
  static const JSON::FieldTable<M> table{
      JSON::ListField(L"AbonentsRowStates", &M::AbonentsRowStates),
      JSON::ListField(L"AbonentSlotStates", &M::AbonentSlotStates),
      JSON::Field(L"ConnectedAbonents", &M::ConnectedAbonents, std::nullopt, ConnectedPairCodec()),
      JSON::ListField(L"DisconnectedAbonents", &M::DisconnectedAbonents, QuorvelCommon::AbonentRefPairCodec()),
      JSON::ListField(L"BlockedAbonents", &M::BlockedAbonents, QuorvelCommon::AbonentRefPairCodec()),
      JSON::Field(L"TappedAbonentInfo", &M::TappedAbonentInfo),
  };
  return table;
}

}  // namespace Network::Quorvel
