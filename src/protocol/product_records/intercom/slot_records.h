#pragma once
// Where an abonent sits on the keys and pages of an intercom panel, and the state of the panel's
// commutator (the rows of source and destination abonents that a user connects): slot
// assignments, commutator rows with their pages, a change of an abonent's slot, and the state of a
// tapped abonent. Plain values; members fall back to their defaults when absent or of another
// type, and enumerations travel by name.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/field_table.h"
#include "protocol/product_enums/conversation_enums.h"
#include "protocol/product_enums/intercom_state_enums.h"

namespace QuorvelCommon {

struct SlotAssignment {
  ESlotKind SlotType = ESlotKind::Permanent;  // a name outside the table reads Permanent
  std::vector<uint32_t> Slots;                // meaningful for a Slot only

  bool operator==(const SlotAssignment&) const = default;

  void Reset() { *this = SlotAssignment(); }
  // "Slots" always, as an array.
  void ToJson(JSON::Value& json) const;
  // Only a Slot reads its slot numbers (as far as they are unsigned 32-bit numbers); any other
  // kind keeps them. False for a Slot without "Slots".
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<SlotAssignment>& Fields();
};

// One page of a panel.
struct Km5xxPageInfo : JSON::TableRecord<Km5xxPageInfo> {
  int32_t Number = 0;
  std::wstring Name;

  bool operator==(const Km5xxPageInfo&) const = default;
  static const JSON::FieldTable<Km5xxPageInfo>& Fields();
};

// One row of the commutator. Reading a non-object throws the JSON library's error, which ends a
// list of rows there.
struct CommutatorAbonentsRowState : JSON::TableRecord<CommutatorAbonentsRowState> {
  ESlotType SlotType = ESlotType::Source;
  std::optional<uint32_t> SelectedPageNumber;  // present only as an unsigned 32-bit number
  // Present whenever the key is, read as far as the pages can be read.
  std::optional<std::vector<Km5xxPageInfo>> Pages;

  bool operator==(const CommutatorAbonentsRowState&) const = default;
  static const JSON::FieldTable<CommutatorAbonentsRowState>& Fields();
};

// A change of an abonent's slot in a commutator row.
struct CommutatorAbonentSlotState : JSON::TableRecord<CommutatorAbonentSlotState> {
  ESlotType SlotType = ESlotType::Source;
  std::wstring AbonentId;
  std::optional<uint32_t> NewSlot;      // present only as an unsigned 32-bit number
  std::optional<uint32_t> RemovedSlot;

  bool operator==(const CommutatorAbonentSlotState&) const = default;
  static const JSON::FieldTable<CommutatorAbonentSlotState>& Fields();
};

// The state of the abonent a commutator taps.
struct TappedAbonentState : JSON::TableRecord<TappedAbonentState> {
  EIntercomState IcomState = EIntercomState::Off;
  float OutGain = 0.0f;

  bool operator==(const TappedAbonentState&) const = default;
  static const JSON::FieldTable<TappedAbonentState>& Fields();
};

}  // namespace QuorvelCommon
