/*
 * Decides which states a key may take from one constant table with a row for each operation mode.
 * OperationModeStates is the only reader of that table; the first-state, forced and allowed-state
 * functions work on the span it returns, so an out-of-range mode is caught once and reaches them
 * as an empty list. The vox rule uses no table and unpacks the mode's number instead.
 */
#include "protocol/product_enums/operation_modes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace QuorvelCommon {

namespace {

using S = EIntercomState;
// The cast is well defined because the underlying type is uint8_t, although 208 has no enumerator.
constexpr auto kNoState = static_cast<EIntercomState>(208);  // what the Vox mode's keys offer

// Slots past count are zero-filled and would read as Off, so count must bound every read:
// ForcedListen uses three of the five.
struct ModeStates {
  size_t count;
  std::array<EIntercomState, 5> states;
};

// Indexed by operation mode.
constexpr std::array<ModeStates, 18> kModeStates{{
    {5, {S::Off, S::Listen, S::Speak, S::Dialog, S::Tap}},         // Any
    {3, {kNoState, kNoState, kNoState}},                            // Vox
    {3, {S::Listen, S::Tap, S::Disabled}},                          // ListenTap
    {3, {S::Listen, S::Listen, S::Dialog}},                         // ListenDialog
    {3, {S::Listen, S::Tap, S::Dialog}},                            // ListenTapDialog
    {3, {S::Off, S::Listen, S::Dialog}},                            // OffListenDialog
    {3, {S::Off, S::Tap, S::Dialog}},                               // OffTapDialog
    {3, {S::Off, S::Listen, S::Disabled}},                          // OffListen
    {3, {S::Off, S::Disabled, S::Speak}},                           // OffSpeak
    {3, {S::Off, S::Disabled, S::Dialog}},                          // OffDialog
    {3, {S::Off, S::Tap, S::Disabled}},                             // OffTap
    {3, {S::Off, S::Disabled, S::Disabled}},                        // ForcedOff
    {3, {S::Listen, S::Disabled, S::Disabled}},                     // ForcedListen
    {3, {S::Tap, S::Disabled, S::Disabled}},                        // ForcedTap
    {3, {S::Speak, S::Disabled, S::Disabled}},                      // ForcedSpeak
    {3, {S::Dialog, S::Disabled, S::Disabled}},                     // ForcedDialog
    {4, {S::Off, S::Listen, S::Speak, S::Dialog}},                  // IndependentDialog
    {4, {S::Off, S::Tap, S::Speak, S::Dialog}},                     // IndependentTapDialog
}};

}  // namespace

std::span<const EIntercomState> OperationModeStates(EOperationMode mode) noexcept {
  const auto index = static_cast<size_t>(mode);
  // The enumeration can hold any uint32_t, so 18 and above must stop here before indexing.
  if (index >= kModeStates.size()) return {};
  return std::span<const EIntercomState>(kModeStates[index].states.data(), kModeStates[index].count);
}

// The bit worth 2 is set in Speak (2) and Dialog (3), and clear in Listen (1), Tap (4), Disabled
// (240) and 208.
bool IntercomStateHasTalk(EIntercomState state) noexcept { return (static_cast<uint8_t>(state) & 2) != 0; }

EIntercomState IntercomStateWithoutTalk(EIntercomState state) noexcept {
  switch (state) {
    case S::Speak:
      return S::Off;
    case S::Dialog:
      return S::Listen;
    default:
      return state;
  }
}

EIntercomState OperationModeFirstState(EOperationMode mode) noexcept {
  const std::span<const EIntercomState> states = OperationModeStates(mode);
  return states.empty() ? S::Off : states.front();
}

// The count must be exactly two: OffSpeak holds one Disabled and is not forced, and an empty list
// counts 0.
bool OperationModeIsForced(EOperationMode mode) noexcept {
  const std::span<const EIntercomState> states = OperationModeStates(mode);
  return std::count(states.begin(), states.end(), S::Disabled) == 2;
}

EIntercomState OperationModeAllowedState(EOperationMode mode, EIntercomState requested) noexcept {
  const std::span<const EIntercomState> states = OperationModeStates(mode);
  if (states.empty()) return S::Off;
  if (std::find(states.begin(), states.end(), requested) != states.end()) return requested;
  const bool mixesTapAndDialog = mode == EOperationMode::OffTapDialog || mode == EOperationMode::IndependentTapDialog;
  // OffTapDialog lists Off, Tap and Dialog, so without this step a request for Listen would become
  // Off.
  if (mixesTapAndDialog && requested == S::Listen) return S::Listen;
  return states.front();
}

// For 516 the bytes are 4 and 2, Tap and Speak: a request for Speak is kept, one for Dialog
// becomes Tap.
EIntercomState VoxModeAllowedState(EVoxMode mode, EIntercomState requested) noexcept {
  const auto value = static_cast<uint32_t>(mode);
  const auto first = static_cast<EIntercomState>(value & 0xFF);
  const auto second = static_cast<EIntercomState>((value >> 8) & 0xFF);
  return requested == first || requested == second ? requested : first;
}

}  // namespace QuorvelCommon
