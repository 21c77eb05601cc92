/*
 * Moves one side's intercom state between the states its modes offer, and carries the record to
 * and from JSON. SetConnectState is the gate: it takes a requested state or falls back to one the
 * stored modes offer. SetSpeakControlMode, Assign and FromJson pass their state changes through
 * it, so the modes in place at the moment of the call decide the outcome. ToJson writes the
 * members straight from the field table, while FromJson reads into a separate record and then
 * applies the values step by step.
 */
#include "protocol/product_records/intercom/intercom_state_info.h"

#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"
#include "protocol/product_enums/operation_modes.h"

namespace QuorvelCommon {

namespace {

using S = EIntercomState;

// An absent or non-text member reads as the default's name would; an unknown name reads as each
// table's fallback (SpeakControlMode: Auto, not the default Unavailable).
constexpr EnumJsonForm<EOperationMode> kOperationModeForm{EOperationMode::ForcedOff, &OperationModeToName,
                                                          &OperationModeFromName};
constexpr EnumJsonForm<ETapMode> kTapModeForm{ETapMode::TapAbonent, &TapModeToName, &TapModeFromName};
constexpr EnumJsonForm<EVoxMode> kVoxModeForm{EVoxMode::ListenDialog, &VoxModeToName, &VoxModeFromName};
constexpr EnumJsonForm<EConnectionRole> kConnectionRoleForm{EConnectionRole::Default, &ConnectionRoleToName,
                                                            &ConnectionRoleFromName};
constexpr EnumJsonForm<ESpeakControlMode> kSpeakControlForm{ESpeakControlMode::Unavailable, &SpeakControlModeToName,
                                                            &SpeakControlModeFromName};
constexpr EnumJsonForm<EDialogMode> kDialogModeForm{EDialogMode::ListeningDialog, &DialogModeToName,
                                                    &DialogModeFromName};
constexpr EnumJsonForm<EStateControlMode> kStateControlForm{EStateControlMode::Classic, &StateControlModeToName,
                                                            &StateControlModeFromName};

}  // namespace

const JSON::FieldTable<IntercomStateInfo>& IntercomStateInfo::Fields() {
  using R = IntercomStateInfo;
  // Built on the first call and shared by reading and writing. The entries point straight at the
  // members, so reading through this table alone can store a state that the modes do not offer.
  static const JSON::FieldTable<R> table{
      RecordFields::NameField(L"ConnectState", &R::ConnectState, kIntercomStateJsonForm),
      RecordFields::NameField(L"OperationMode", &R::OperationMode, kOperationModeForm),
      RecordFields::NameField(L"TapMode", &R::TapMode, kTapModeForm),
      RecordFields::NameField(L"VoxMode", &R::VoxMode, kVoxModeForm),
      RecordFields::NameField(L"Role", &R::Role, kConnectionRoleForm),
      RecordFields::NameField(L"SpeakControlMode", &R::SpeakControlMode, kSpeakControlForm),
      RecordFields::NameField(L"DialogMode", &R::DialogMode, kDialogModeForm),
      RecordFields::NameField(L"StateControlMode", &R::StateControlMode, kStateControlForm),
  };
  return table;
}

void IntercomStateInfo::Reset() {
  // Saved first because the assignment below overwrites the whole record.
  const EDialogMode dialogMode = DialogMode;
  *this = IntercomStateInfo();
  DialogMode = dialogMode;
}

bool IntercomStateInfo::SetConnectState(EIntercomState state) {
  // Tested before the modes, so even Any cannot store Disabled through this method.
  if (state == S::Disabled) return false;
  if (OperationMode == EOperationMode::Any) {
    ConnectState = state;
    return true;
  }
  // Under Vox the two states packed in VoxMode decide, not the operation mode tables. This path
  // and the one for Any leave DialogMode untouched.
  if (OperationMode == EOperationMode::Vox) {
    ConnectState = VoxModeAllowedState(VoxMode, state);
    return ConnectState == state;
  }
  const bool taken = OperationModeAllowedState(OperationMode, state) == state;
  // The fallback may itself be Dialog; the step below then updates DialogMode although the
  // requested state was refused.
  const EIntercomState next = taken ? state : OperationModeFirstState(OperationMode);
  if (next == S::Dialog && StateControlMode == EStateControlMode::Classic) {
    // A dialog entered from tapping taps on when talk drops again. Of the modes that offer Tap
    // and Dialog, ListenTapDialog also offers Listen, so there it depends on the state left.
    const bool fromTap = OperationMode == EOperationMode::OffTapDialog ||
                         OperationMode == EOperationMode::IndependentTapDialog ||
                         (OperationMode == EOperationMode::ListenTapDialog && ConnectState == S::Tap);
    DialogMode = fromTap ? EDialogMode::TappingDialog : EDialogMode::ListeningDialog;
  }
  ConnectState = next;
  return taken;
}

bool IntercomStateInfo::SetSpeakControlMode(ESpeakControlMode mode) {
  // Setting the same mode again returns before the talk check, so a running talk is dropped only
  // by an actual change of mode.
  if (mode == SpeakControlMode) return true;
  SpeakControlMode = mode;
  // The new mode is already stored here; under these operation modes, or without talk, only the
  // connect state is left alone.
  if (OperationMode == EOperationMode::Any || OperationMode == EOperationMode::Vox ||
      OperationModeIsForced(OperationMode) || !IntercomStateHasTalk(ConnectState)) {
    return true;
  }
  EIntercomState target = IntercomStateWithoutTalk(ConnectState);
  // Example: under ListenTapDialog and Classic control, going from Tap to Dialog noted
  // TappingDialog. If removing talk then gives Listen, the side returns to Tap instead.
  if (target == S::Listen && DialogMode == EDialogMode::TappingDialog) target = S::Tap;
  // Only the state is taken from the attempt: dropping talk does not change how a dialog began.
  IntercomStateInfo attempt = *this;
  (void)attempt.SetConnectState(target);
  const EIntercomState before = ConnectState;
  ConnectState = attempt.ConnectState;
  return ConnectState == before;
}

void IntercomStateInfo::Assign(const IntercomStateInfo& other) {
  // VoxMode must be in place before the state is checked again, since that check reads it under
  // Vox. The result of the early check survives when the other state is Disabled, because the last
  // SetConnectState then changes nothing.
  TapMode = other.TapMode;
  VoxMode = other.VoxMode;
  OperationMode = other.OperationMode;
  (void)SetConnectState(ConnectState);
  Role = other.Role;
  (void)SetSpeakControlMode(other.SpeakControlMode);
  StateControlMode = other.StateControlMode;
  (void)SetConnectState(other.ConnectState);
  // Must come last, since entering Dialog above can rewrite DialogMode. Example: OffTapDialog with
  // Classic control notes TappingDialog, and this line restores a copied ListeningDialog.
  DialogMode = other.DialogMode;
}

void IntercomStateInfo::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool IntercomStateInfo::FromJson(const JSON::Value& json) {
  // A separate record keeps the raw values away from this one, whose current state is still needed
  // for the steps below.
  IntercomStateInfo read;
  (void)Fields().Read(read, json);
  OperationMode = read.OperationMode;
  (void)SetConnectState(ConnectState);
  (void)SetSpeakControlMode(read.SpeakControlMode);
  TapMode = read.TapMode;
  Role = read.Role;
  VoxMode = read.VoxMode;
  (void)SetConnectState(read.ConnectState);
  // Set after the state for the same reason as in Assign: the value read wins over the one
  // SetConnectState may have noted.
  DialogMode = read.DialogMode;
  StateControlMode = read.StateControlMode;
  return true;
}

}  // namespace QuorvelCommon
