#pragma once
// The intercom state of one side of a connection between two abonents: its connect state and the
// modes that govern how that state may change. Whenever the state or one of those modes is set,
// a state the modes do not offer is replaced by one they offer. A plain value.

#include "foundation/json/field_table.h"
#include "protocol/product_enums/intercom_state_enums.h"
#include "protocol/product_enums/operation_mode_enums.h"

namespace QuorvelCommon {

struct IntercomStateInfo {
  EIntercomState ConnectState = EIntercomState::Off;
  EOperationMode OperationMode = EOperationMode::ForcedOff;
  ETapMode TapMode = ETapMode::TapAbonent;
  EVoxMode VoxMode = EVoxMode::ListenDialog;  // low byte: first state, second byte: second state
  EConnectionRole Role = EConnectionRole::Default;
  ESpeakControlMode SpeakControlMode = ESpeakControlMode::Unavailable;
  EDialogMode DialogMode = EDialogMode::ListeningDialog;  // how a Dialog was entered: from Tap or not
  EStateControlMode StateControlMode = EStateControlMode::Classic;

  bool operator==(const IntercomStateInfo&) const = default;

  // Every member back to its default except DialogMode, which keeps its value.
  void Reset();
  EIntercomState GetConnectState() const noexcept { return ConnectState; }
  // Takes `state` when the modes offer it (true); otherwise the state the modes fall back to
  // (false). Disabled changes nothing. Entering Dialog under Classic state control notes
  // whether it came from tapping.
  bool SetConnectState(EIntercomState state);
  // Sets the speak-control mode; a state with talk under a mode that lets talk be dropped drops
  // it. True when the connect state stayed as it was.
  bool SetSpeakControlMode(ESpeakControlMode mode);
  // Takes the other record's values through the rules above: modes first, the state last.
  void Assign(const IntercomStateInfo& other);

  // The eight members by name ("ConnectState", "OperationMode", ...).
  void ToJson(JSON::Value& json) const;
  // Reads the eight names (absent: the default's name; a name outside a table: that table's
  // fallback) and takes them through the rules: operation mode, speak control, the other modes,
  // then the connect state. Always true.
  bool FromJson(const JSON::Value& json);

  // The eight members as plain values, without the rules.
  static const JSON::FieldTable<IntercomStateInfo>& Fields();
};

}  // namespace QuorvelCommon
