#pragma once
// One intercom connection as a panel's screen shows it (the body of "intercom-gui-action" and an
// element of "intercom-gui-actions"), and the mark that a message notifies a KM5xx panel's device
// state, which never travels in JSON.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json/field_table.h"
#include "protocol/product_enums/intercom_state_enums.h"
#include "protocol/product_records/abonent_ref.h"
#include "protocol/product_records/intercom/slot_records.h"

namespace Network::Quorvel {

struct IntercomGuiAction {
  std::wstring ConnectionId;
  QuorvelCommon::IntercomAbonentRef Abonent;  // cleared when absent
  QuorvelCommon::IntercomAbonentRef Partner;
  // The three states are kept when absent; a name outside a table reads Off, ListeningDialog and
  // Initial.
  std::optional<QuorvelCommon::EIntercomState> SelfState;
  std::optional<QuorvelCommon::EDialogMode> SelfDialogMode;
  std::optional<QuorvelCommon::ECallState> SelfCallState;
  // Unset unless present and readable.
  std::optional<float> AbonentInGain;
  std::optional<float> AbonentOutGain;
  std::optional<bool> PartnerAutoMuteState;
  std::optional<bool> SelfAutoMuteState;
  std::optional<bool> DoShowCallStateIndicator;
  std::optional<bool> IgnoreConnection;
  std::optional<QuorvelCommon::SlotAssignment> Slot;  // kept when absent; a new one read when present

  bool operator==(const IntercomGuiAction&) const = default;

  void ToJson(JSON::Value& json) const;
  // False when "ConnectionId" or one of the three states is present but not a text; every other
  // value reads as said above. Throws the JSON library's error for a non-object.
  bool SetFromJson(const JSON::Value& json);

  static const JSON::FieldTable<IntercomGuiAction>& Fields();
};

// A message that notifies a KM5xx panel's device state.
struct Km5xxDeviceStateNotify {
  bool NotifiesDeviceState = true;
};

}  // namespace Network::Quorvel
