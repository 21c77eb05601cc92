#pragma once
// What an intercom key may do: the states each operation mode offers, and the rules that keep a
// requested state within a key's operation mode or vox mode. Constant tables and pure functions;
// any thread may call them.

#include <span>

#include "protocol/product_enums/intercom_state_enums.h"
#include "protocol/product_enums/operation_mode_enums.h"

namespace QuorvelCommon {

// The states a key in `mode` offers, by position; the first is the state the mode falls back to.
// Positions that offer nothing hold Disabled; the Vox mode holds 208, no state at all. Empty for
// a value that is no operation mode.
std::span<const EIntercomState> OperationModeStates(EOperationMode mode) noexcept;

// Whether the state carries talk: Speak and Dialog.
bool IntercomStateHasTalk(EIntercomState state) noexcept;
// The state with its talk dropped: Speak gives Off, Dialog gives Listen, others are unchanged.
EIntercomState IntercomStateWithoutTalk(EIntercomState state) noexcept;

// The first state of the mode's list; Off for a value that is no operation mode.
EIntercomState OperationModeFirstState(EOperationMode mode) noexcept;
// Whether the mode forces one state: its list holds Disabled twice (the forced modes 11 to 15).
bool OperationModeIsForced(EOperationMode mode) noexcept;
// The requested state when the mode offers it; otherwise Listen when the mode mixes tap and
// dialog (OffTapDialog, IndependentTapDialog) and Listen was requested; otherwise the mode's first
// state. Off for a value that is no operation mode.
EIntercomState OperationModeAllowedState(EOperationMode mode, EIntercomState requested) noexcept;

// The requested state when it is one of the vox mode's two states; otherwise its first state.
EIntercomState VoxModeAllowedState(EVoxMode mode, EIntercomState requested) noexcept;

}  // namespace QuorvelCommon
