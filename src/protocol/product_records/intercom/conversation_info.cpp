/*
 * Converts a conversation, with its partner, both sides' states and its group participants, to and
 * from JSON. ConversationInfo splits its members over two tables: LeadingFields() holds the object
 * check and the partner basics and must succeed before Fields() reads the rest. The local codecs
 * and field builders cover what a plain field cannot: ability sets, the participant map, and
 * states that are written both as records and as single names. Several entries work in one
 * direction only, so a key that is written is not necessarily one that is read.
 */
#include "protocol/product_records/intercom/conversation_info.h"

#include <cstddef>
#include <utility>

#include "foundation/json/field_kinds.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace QuorvelCommon {

namespace {

using R = ConversationInfo;
using JSON::WhenAbsent;

constexpr EnumJsonForm<ECallState> kCallStateForm{ECallState::Initial, &CallStateToName, &CallStateFromName};

// Each set as an array of names in ascending value order; an empty set as the name of the value
// 0 (the empty text). Read: both sets emptied, then the first two arrays, every name of an
// ability (the empty one too) inserted into its set.
struct AbilitySetsCodec {
  void Write(JSON::Value& target, const SpecialAbilitySets& sets) const {
    target.MakeArray();
    for (size_t side = 0; side < sets.size(); ++side) {
      JSON::Value& list = target[side];
      list.MakeArray();
      // Sets {} and {a, b} come out as [[""], [name of a, name of b]]. Read takes the empty text
      // as the value 0, so the first set comes back holding that value instead of being empty, and
      // it writes [""] again.
      if (sets[side].empty()) list[size_t{0}].SetString(std::wstring(kConnectionSpecialAbilityNames.NameOf({})));
      for (const EConnectionSpecialAbility ability : sets[side]) {
        list[list.ArraySize()].SetString(std::wstring(kConnectionSpecialAbilityNames.NameOf(ability)));
      }
    }
  }
  bool Read(const JSON::Value& source, SpecialAbilitySets& sets) const {
    sets = SpecialAbilitySets();
    // Anything but an array counts as read, with both sets empty, and not as a failure.
    if (source.GetType() != JSON::ValueType::Array) return true;
    // Bounded by both sizes: a one-element array fills the first set and leaves the second empty,
    // and a third element is ignored.
    for (size_t side = 0; side < sets.size() && side < source.ArraySize(); ++side) {
      std::vector<std::wstring> names;
      (void)source.At(side).GetStringArray(names);
      for (const std::wstring& name : names) {
        // A name the table lacks is dropped without failing the read, so an ability known only to
        // the peer is lost here.
        if (const auto ability = kConnectionSpecialAbilityNames.Find(name)) sets[side].insert(*ability);
      }
    }
    return true;
  }
};

// An array of {"Id": key, "Info": participant}. Reading needs an array of objects (the JSON
// library's error otherwise); an element without a text "Id" and an object "Info" is skipped.
struct ParticipantsCodec {
  void Write(JSON::Value& target, const GroupParticipantMap& participants) const {
    target.MakeArray();
    for (const auto& [id, participant] : participants) {
      JSON::Value& entry = target[target.ArraySize()];
      entry.MakeObject();
      // The map key goes out beside the participant, whose own table writes another "Id" inside
      // "Info". Reading takes the key from the outer one and does not compare the two.
      entry[L"Id"].SetString(id);
      participant.ToJson(entry[L"Info"]);
    }
  }
  bool Read(const JSON::Value& source, GroupParticipantMap& participants) const {
    // Emptied before the elements are visited, so earlier participants do not mix with new ones;
    // if an element then throws, the old ones are already gone.
    participants.clear();
    source.ForEachElement([&participants](const JSON::Value& entry) {
      const JSON::Value* id = entry.FindMember(L"Id");
      const JSON::Value* info = entry.FindMember(L"Info");
      // Both types are checked before anything is converted, so an incomplete entry costs only
      // itself and not the rest of the list.
      if (id == nullptr || info == nullptr || id->GetType() != JSON::ValueType::String ||
          info->GetType() != JSON::ValueType::Object) {
        return;
      }
      GroupParticipantInfo participant;
      (void)participant.FromJson(*info);
      participants.emplace(id->GetWString(), std::move(participant));
    });
    return true;
  }
};

// "SelfState" / "PartnerState": the name of a side's connect state, written beside its record.
JSON::FieldDef<R> ConnectStateName(std::wstring_view key, IntercomStateInfo R::*state) {
  // The lambda captures the key as a view, so its text must outlive the table; the callers pass
  // string literals. The null reader leaves reading to IntercomStatesReader.
  return JSON::WriteOnly(JSON::FieldDef<R>{
      key,
      [key, state](const R& conversation, JSON::Value& object) {
        object[key].SetString(std::wstring(IntercomStateToName((conversation.*state).GetConnectState())));
      },
      nullptr});
}

// A side's state as a peer that knows only the single texts means it.
IntercomStateInfo StateFromName(const JSON::Value& holder, std::wstring_view key) {
  IntercomStateInfo state;
  // An absent key gives Off. The modes below are fixed because a single text carries none, and
  // Assign needs them to decide how far the state may be taken.
  state.ConnectState = holder.GetEnumOr(key, EIntercomState::Off, &IntercomStateFromName);
  state.OperationMode = EOperationMode::OffListenDialog;
  state.StateControlMode = EStateControlMode::Cycle;
  return state;
}

// Both state records when both are present; otherwise both sides from their single texts,
// taken through the rules so that a state is taken only as far as the modes allow.
JSON::FieldDef<R> IntercomStatesReader() {
  // The entry has no key, no writer and no ordinary reader; its last function receives the whole
  // object, since the choice depends on two keys together.
  return JSON::FieldDef<R>{{}, nullptr, nullptr, [](R& conversation, const JSON::Value& holder) {
                             const JSON::Value* self = holder.FindMember(L"SelfIntercomState");
                             const JSON::Value* partner = holder.FindMember(L"PartnerIntercomState");
                             // One record alone is not enough: with "SelfIntercomState" present
                             // and "PartnerIntercomState" missing, both sides are taken from
                             // "SelfState" and "PartnerState".
                             if (self != nullptr && partner != nullptr) {
                               return conversation.SelfIntercomState.FromJson(*self) &&
                                      conversation.PartnerIntercomState.FromJson(*partner);
                             }
                             conversation.SelfIntercomState.Assign(StateFromName(holder, L"SelfState"));
                             conversation.PartnerIntercomState.Assign(StateFromName(holder, L"PartnerState"));
                             return true;
                           }};
}

}  // namespace

const JSON::FieldTable<SipAbonentInfo>& SipAbonentInfo::Fields() {
  static const JSON::FieldTable<SipAbonentInfo> table{
      JSON::Field(L"DeviceId", &SipAbonentInfo::DeviceId),
      JSON::Field(L"AbonentId", &SipAbonentInfo::AbonentId),
      JSON::Field(L"Title", &SipAbonentInfo::Title),
      RecordFields::NameField(L"Status", &SipAbonentInfo::Status, kSipAbonentStateJsonForm),
  };
  return table;
}

const JSON::FieldTable<GroupParticipantInfo>& GroupParticipantInfo::Fields() {
  using P = GroupParticipantInfo;
  // IcomState is strict and has no WhenAbsent::Keeps, so like the members of a reference pair it
  // must be present, or reading throws the JSON library's error.
  static const JSON::FieldTable<P> table{
      JSON::Field(L"Id", &P::Id),
      JSON::Field(L"DisplayName", &P::DisplayName),
      RecordFields::NameField(L"DeviceType", &P::DeviceType, kDeviceTypeJsonForm),
      JSON::Field(L"Enabled", &P::Enabled),
      RecordFields::NameField(L"NetworkState", &P::NetworkState, kNetworkStateJsonForm),
      JSON::StrictField(L"IcomState", &P::IcomState),
      JSON::Field(L"InGain", &P::InGain),
      JSON::Field(L"OutGain", &P::OutGain),
      JSON::Field(L"HasSignal", &P::HasSignal),
  };
  return table;
}

const JSON::FieldTable<ConversationInfo>& ConversationInfo::LeadingFields() {
  // RequireObject stands first so that the object check comes before the member lookups. Absent
  // gains read as 1.0, and an absent "PageSlot" leaves no slot.
  static const JSON::FieldTable<R> table{
      JSON::RequireObject<R>(),
      // Reset before reading: kept as reset when it has no reference.
      JSON::ValueOrDefault(JSON::StrictField(L"PartnerInfo", &R::PartnerInfo, WhenAbsent::Keeps)),
      JSON::ValueOrDefault(RecordFields::NameField(L"PartnerStatus", &R::PartnerStatus, kNetworkStateJsonForm)),
      JSON::ValueOrDefault(JSON::Field(L"PartnerEnabled", &R::PartnerEnabled)),
      JSON::ValueOrDefault(JSON::Field(L"InGain", &R::InGain, 1.0f)),
      JSON::ValueOrDefault(JSON::Field(L"OutGain", &R::OutGain, 1.0f)),
      JSON::Field(L"PageSlot", &R::PageSlot, std::nullopt, JSON::RecordCodec<SlotAssignment>()),
  };
  return table;
}

const JSON::FieldTable<ConversationInfo>& ConversationInfo::Fields() {
  using E = EGroupVisualRepresentationType;
  // Both state records and their single names are written, but IntercomStatesReader alone reads
  // them. Abilities leave under "SelfSpecialAbilities" and are read from "SpecialAbilities". The
  // missed-call, incoming-call and active-connection indications read true when absent.
  static const JSON::FieldTable<R> table{
      JSON::KeepingField(L"IncomingConnectionIndication", &R::IncomingConnectionIndication,
                         JSON::MakeNameCodec<EIncomingConnectionIndication>(&IncomingConnectionIndicationToName,
                                                                            &IncomingConnectionIndicationFromName)),
      JSON::ConvertedField<bool>(
          L"DoShowCallStateIndicator", &R::DoShowCallStateIndicator, [](bool) { return true; },
          [](bool shown) { return shown; }, true),
      JSON::WriteOnly(JSON::Field(L"SelfIntercomState", &R::SelfIntercomState)),
      JSON::WriteOnly(JSON::Field(L"PartnerIntercomState", &R::PartnerIntercomState)),
      ConnectStateName(L"SelfState", &R::SelfIntercomState),
      ConnectStateName(L"PartnerState", &R::PartnerIntercomState),
      IntercomStatesReader(),
      RecordFields::NameField(L"SelfCallState", &R::SelfCallState, kCallStateForm),
      JSON::WriteOnly(
          JSON::SparseField(L"SelfSpecialAbilities", &R::SpecialAbilities, SpecialAbilitySets(), AbilitySetsCodec{})),
      JSON::ReadOnly(JSON::KeepingField(L"SpecialAbilities", &R::SpecialAbilities, AbilitySetsCodec{})),
      JSON::ListField(L"SipNumbers", &R::SipNumbers),
      JSON::Field(L"ConnectionId", &R::ConnectionId),
      JSON::KeepingField(L"SipAbonent", &R::SipAbonent),
      RecordFields::OptionalNameField(L"TelHybridState", &R::TelHybridState, kOnAirStateJsonForm),
      JSON::Field(L"PartnerAutoMuteState", &R::PartnerAutoMuteState),
      // Absent or not a text: kept; a name outside the table: None.
      JSON::KeepingField(L"GroupVisualRepresentationType", &R::GroupVisualRepresentationType,
                         JSON::MakeNameCodec<E>(&GroupVisualRepresentationTypeToName, [](std::wstring_view name) {
                           // This name function returns an optional, so the fallback to None has
                           // to be made here.
                           return GroupVisualRepresentationTypeFromName(name).value_or(E::None);
                         })),
      JSON::KeepingField(L"LastCalledNumber", &R::LastCalledNumber),
      JSON::Field(L"CanEnterExtensionNumber", &R::CanEnterExtensionNumber),
      JSON::Field(L"DoShowLastActiveAbonentInGroup", &R::DoShowLastActiveAbonentInGroup),
      JSON::Field(L"IsDynamicConnection", &R::IsDynamicConnection),
      JSON::Field(L"DynamicConnectionCreatorId", &R::DynamicConnectionCreatorId),
      JSON::Field(L"ConnectionAutoMuteEnabled", &R::ConnectionAutoMuteEnabled),
      JSON::Field(L"SelfAutoMuteState", &R::SelfAutoMuteState),
      JSON::Field(L"IsSelfIgnoringConnection", &R::IsSelfIgnoringConnection),
      JSON::Field(L"IsPartnerIgnoringConnection", &R::IsPartnerIgnoringConnection),
      JSON::Field(L"MissedCallIndicationEnabled", &R::MissedCallIndicationEnabled, true),
      JSON::Field(L"IncomingCallIndicationEnabled", &R::IncomingCallIndicationEnabled, true),
      JSON::Field(L"ActiveConnectionIndicationEnabled", &R::ActiveConnectionIndicationEnabled, true),
      JSON::Field(L"PartnerSignalDependentStateIndication", &R::PartnerSignalDependentStateIndication),
      JSON::StrictField(L"GroupParticipantsInfos", &R::GroupParticipantsInfos, WhenAbsent::Keeps,
                        ParticipantsCodec{}),
  };
  return table;
}

void ConversationInfo::ToJson(JSON::Value& json) const {
  // Cleared once, before both tables, because the second adds to what the first wrote; clearing
  // between them would lose the partner fields.
  json.ClearContent();
  LeadingFields().Write(*this, json);
  Fields().Write(*this, json);
}

bool ConversationInfo::FromJson(const JSON::Value& json) {
  // The table keeps PartnerInfo when its key is absent or lacks "Ref", so without this a reused
  // record would show the previous partner. It runs before the object check, so a refused input
  // clears the partner too.
  PartnerInfo.Reset();
  // Only the leading table decides the return value; the second table's result is dropped, even
  // when a state record was refused.
  if (!LeadingFields().Read(*this, json)) return false;
  (void)Fields().Read(*this, json);
  return true;
}

}  // namespace QuorvelCommon
