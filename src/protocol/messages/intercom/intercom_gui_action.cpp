/*
 * Maps one intercom connection, as a panel shows it, to and from JSON. ToJson and SetFromJson are
 * thin calls on one shared table, so the rules for absent and unreadable values lie in the wrapper
 * chosen for each entry. The message classes reuse this record, singly or as list elements.
 */
#include "protocol/messages/intercom/intercom_gui_action.h"

#include "foundation/json/field_kinds.h"

namespace Network::Quorvel {

namespace {

// A name is kept when absent; present but not a text, it is kept and the record does not read.
template <typename E, typename ToName, typename FromName>
JSON::FieldDef<IntercomGuiAction> StateField(std::wstring_view key, std::optional<E> IntercomGuiAction::*member,
                                             ToName toName, FromName fromName) {
  // The two functions must be inverses of each other, or a state written by one peer would read
  // back as a different one.
  return JSON::KeepingField(key, member, JSON::MakeNameCodec<E>(toName, fromName));
}

}  // namespace

const JSON::FieldTable<IntercomGuiAction>& IntercomGuiAction::Fields() {
  using R = IntercomGuiAction;
  using namespace QuorvelCommon;
  // RequireObject has no key; it is there to reject a non-object. When neither key is present, a
  // previous AbonentInGain of 0.5 becomes unset, while a previous Slot is kept.
  static const JSON::FieldTable<R> table{
      JSON::RequireObject<R>(),
      JSON::Field(L"ConnectionId", &R::ConnectionId),
      AbonentRefField(L"Abonent", &R::Abonent),
      AbonentRefField(L"Partner", &R::Partner),
      StateField(L"SelfState", &R::SelfState, &IntercomStateToName, &IntercomStateFromName),
      StateField(L"SelfDialogMode", &R::SelfDialogMode, &DialogModeToName, &DialogModeFromName),
      StateField(L"SelfCallState", &R::SelfCallState, &CallStateToName, &CallStateFromName),
      JSON::ValueOrDefault(JSON::Field(L"AbonentInGain", &R::AbonentInGain)),
      JSON::ValueOrDefault(JSON::Field(L"AbonentOutGain", &R::AbonentOutGain)),
      JSON::ValueOrDefault(JSON::Field(L"PartnerAutoMuteState", &R::PartnerAutoMuteState)),
      JSON::ValueOrDefault(JSON::Field(L"SelfAutoMuteState", &R::SelfAutoMuteState)),
      JSON::ValueOrDefault(JSON::Field(L"DoShowCallStateIndicator", &R::DoShowCallStateIndicator)),
      JSON::ValueOrDefault(JSON::Field(L"IgnoreConnection", &R::IgnoreConnection)),
      JSON::ValueOrDefault(JSON::KeepingField(L"Slot", &R::Slot)),
  };
  return table;
}

void IntercomGuiAction::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

// The bool carries no reason, so a caller that needs an error text must make its own.
bool IntercomGuiAction::SetFromJson(const JSON::Value& json) { return Fields().Read(*this, json); }

}  // namespace Network::Quorvel
