/*
 * Maps the panel slot and commutator records to JSON through one field table per type. Most
 * entries are plain name-to-member pairs, but a slot assignment depends on its kind: the kind is
 * read first and decides whether the slot numbers are read at all. SlotAssignment::FromJson then
 * adds a check that the table cannot express.
 */
#include "protocol/product_records/intercom/slot_records.h"

#include "foundation/json/field_kinds.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace QuorvelCommon {

namespace {

// An unknown name becomes Permanent, which also means that the slot numbers beside it are not
// read.
constexpr EnumJsonForm<ESlotKind> kSlotKindForm{
    ESlotKind::Permanent, [](ESlotKind kind) noexcept { return kSlotKindNames.NameOf(kind); },
    [](std::wstring_view name) noexcept { return SlotKindFromName(name).value_or(ESlotKind::Permanent); }};
constexpr EnumJsonForm<ESlotType> kSlotTypeForm{ESlotType::Source, &SlotTypeToName, &SlotTypeFromName};

// Written always; read only for a Slot, as far as the elements are unsigned 32-bit numbers.
JSON::FieldDef<SlotAssignment> SlotsField() {
  // Starts from the ordinary field and replaces only its reader, so writing stays independent of
  // the kind.
  JSON::FieldDef<SlotAssignment> field = JSON::Field(L"Slots", &SlotAssignment::Slots);
  field.read = [](SlotAssignment& slot, const JSON::Value* source) {
    // The result is dropped on purpose of the tolerant reading: a bad element ends the list but
    // does not fail the record.
    if (slot.SlotType == ESlotKind::Slot && source != nullptr) (void)source->GetUInt32Array(slot.Slots);
    return true;
  };
  return field;
}

}  // namespace

const JSON::FieldTable<SlotAssignment>& SlotAssignment::Fields() {
  // SlotType has to stay ahead of the slots, whose reader looks at the kind just read; in the
  // other order it would test the previous one.
  static const JSON::FieldTable<SlotAssignment> table{
      RecordFields::NameField(L"SlotType", &SlotAssignment::SlotType, kSlotKindForm),
      SlotsField(),
  };
  return table;
}

void SlotAssignment::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool SlotAssignment::FromJson(const JSON::Value& json) {
  (void)Fields().Read(*this, json);
  // Tests that the key is present, not what it holds: a Slot with an empty "Slots" array passes,
  // one without the key fails. The members are already changed when this returns false.
  const bool hasSlots = json.GetType() == JSON::ValueType::Object && json.FindMember(L"Slots") != nullptr;
  return SlotType != ESlotKind::Slot || hasSlots;
}

const JSON::FieldTable<Km5xxPageInfo>& Km5xxPageInfo::Fields() {
  static const JSON::FieldTable<Km5xxPageInfo> table{
      JSON::Field(L"Number", &Km5xxPageInfo::Number),
      JSON::Field(L"Name", &Km5xxPageInfo::Name),
  };
  return table;
}

const JSON::FieldTable<CommutatorAbonentsRowState>& CommutatorAbonentsRowState::Fields() {
  using R = CommutatorAbonentsRowState;
  // The object check stands first, so a non-object throws before a member is touched.
  static const JSON::FieldTable<R> table{
      JSON::RequireObject<R>(),
      RecordFields::NameField(L"SlotType", &R::SlotType, kSlotTypeForm),
      JSON::Field(L"SelectedPageNumber", &R::SelectedPageNumber),
      JSON::ListField(L"Pages", &R::Pages),
  };
  return table;
}

const JSON::FieldTable<CommutatorAbonentSlotState>& CommutatorAbonentSlotState::Fields() {
  using R = CommutatorAbonentSlotState;
  static const JSON::FieldTable<R> table{
      RecordFields::NameField(L"SlotType", &R::SlotType, kSlotTypeForm),
      JSON::Field(L"AbonentId", &R::AbonentId),
      JSON::Field(L"NewSlot", &R::NewSlot),
      JSON::Field(L"RemovedSlot", &R::RemovedSlot),
  };
  return table;
}

const JSON::FieldTable<TappedAbonentState>& TappedAbonentState::Fields() {
  // "IcomState" is a single state name here, in the same form as "ConnectState" of the intercom
  // state record; in a group participant the same key holds a whole record.
  static const JSON::FieldTable<TappedAbonentState> table{
      RecordFields::NameField(L"IcomState", &TappedAbonentState::IcomState, kIntercomStateJsonForm),
      JSON::Field(L"OutGain", &TappedAbonentState::OutGain),
  };
  return table;
}

}  // namespace QuorvelCommon
