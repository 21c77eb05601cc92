/*
 * Turns the settings of an intercom key into protocol text and back. Each enumeration is followed
 * by one constant table, and its two converters look values and names up in that same table, so a
 * new value needs an enumerator and a table entry. Reading yields a value for unknown text too, so
 * a caller cannot tell from the result that a name was not recognised. Some numbers carry meaning
 * beyond the names: operation_modes.cpp uses the operation mode as a table index and splits the
 * vox mode into two states.
 */
#pragma once
// How an intercom key behaves, as the product protocol carries it by name: its operation mode,
// vox mode, tap mode, speak control and state control, and the role of its connection. Constant
// tables; any thread and any static initialiser may convert. A value without a name writes the
// empty text; an unknown name reads as each enumeration's fallback, said below.

#include <cstdint>
#include <string_view>

#include "foundation/text/enum_name_table.h"

namespace QuorvelCommon {

// The values run from 0 to 17 without a gap because OperationModeStates uses them as the index
// into an 18-row table. A new mode needs a row at the matching position there; renumbering one
// would give it another mode's states.
enum class EOperationMode : uint32_t {
  Any = 0,
  // The row of this mode in the state table holds only 208, so OperationModeAllowedState answers a
  // request for Listen with 208. The pair of real states comes from an EVoxMode value through
  // VoxModeAllowedState.
  Vox = 1,
  ListenTap = 2,
  ListenDialog = 3,
  ListenTapDialog = 4,
  OffListenDialog = 5,
  OffTapDialog = 6,
  OffListen = 7,
  OffSpeak = 8,
  OffDialog = 9,
  OffTap = 10,
  // As the fallback for unknown names this offers Off and two Disabled positions, so a key with an
  // unrecognised mode neither listens nor talks.
  ForcedOff = 11,
  ForcedListen = 12,
  ForcedTap = 13,
  ForcedSpeak = 14,
  ForcedDialog = 15,
  // Offers Off, Listen, Speak and Dialog, so talking without listening is possible here, unlike in
  // ListenDialog or OffListenDialog.
  IndependentDialog = 16,
  IndependentTapDialog = 17,
};

// Older names read as the mode they became; the first name of a value is written. An unknown
// name reads as ForcedOff.
inline constexpr auto kOperationModeNames =
    MakeEnumAliasNameTable<EOperationMode>({
                                               {EOperationMode::Any, L"Any"},
                                               {EOperationMode::Vox, L"Vox"},
                                               {EOperationMode::ListenTap, L"ListenTap"},
                                               {EOperationMode::ListenDialog, L"ListenDialog"},
                                               {EOperationMode::ListenDialog, L"AlwaysListen"},
                                               {EOperationMode::ListenTapDialog, L"ListenTapDialog"},
                                               {EOperationMode::OffListenDialog, L"OffListenDialog"},
                                               {EOperationMode::OffListenDialog, L"Dialog"},
                                               {EOperationMode::OffTapDialog, L"OffTapDialog"},
                                               {EOperationMode::OffListen, L"OffListen"},
                                               {EOperationMode::OffListen, L"OnlyListen"},
                                               {EOperationMode::OffSpeak, L"OffSpeak"},
                                               {EOperationMode::OffSpeak, L"OnlySpeak"},
                                               {EOperationMode::OffDialog, L"OffDialog"},
                                               {EOperationMode::OffTap, L"OffTap"},
                                               {EOperationMode::ForcedOff, L"ForcedOff"},
                                               {EOperationMode::ForcedOff, L"Mute"},
                                               {EOperationMode::ForcedListen, L"ForcedListen"},
                                               {EOperationMode::ForcedTap, L"ForcedTap"},
                                               {EOperationMode::ForcedSpeak, L"ForcedSpeak"},
                                               {EOperationMode::ForcedDialog, L"ForcedDialog"},
                                               {EOperationMode::IndependentDialog, L"IndependentDialog"},
                                               {EOperationMode::IndependentTapDialog, L"IndependentTapDialog"},
                                           })
        .WithDefault(EOperationMode::ForcedOff, L"");

constexpr std::wstring_view OperationModeToName(EOperationMode mode) noexcept {
  return kOperationModeNames.NameOf(mode);
}
// The older name "Dialog" gives OffListenDialog (5), not OffDialog (9), and is written back as
// "OffListenDialog"; text read and written again can therefore differ from what came in.
constexpr EOperationMode OperationModeFromName(std::wstring_view name) noexcept {
  return kOperationModeNames.ValueOf(name);
}

// Two intercom states packed: the low byte is the first state, the second byte the second
// (769 = Listen then Dialog).
enum class EVoxMode : uint32_t {
  // 512 is 0x0200: low byte 0 is Off, second byte 2 is Speak. The order of the bytes matters,
  // since VoxModeAllowedState falls back to the low one.
  OffSpeak = 512,
  OffDialog = 768,
  ListenSpeak = 513,
  ListenDialog = 769,
  TapSpeak = 516,
  // 772 is 0x0304: low byte 4 is Tap, second byte 3 is Dialog.
  TapDialog = 772,
};

// An unknown name reads as ListenDialog.
inline constexpr auto kVoxModeNames = MakeEnumNameTable<EVoxMode>({
                                                                     {EVoxMode::OffSpeak, L"OffSpeak"},
                                                                     {EVoxMode::OffDialog, L"OffDialog"},
                                                                     {EVoxMode::ListenSpeak, L"ListenSpeak"},
                                                                     {EVoxMode::ListenDialog, L"ListenDialog"},
                                                                     {EVoxMode::TapSpeak, L"TapSpeak"},
                                                                     {EVoxMode::TapDialog, L"TapDialog"},
                                                                 })
                                          .WithDefault(EVoxMode::ListenDialog, L"");

// The packing can express more pairs than are named: 770 would be Speak then Dialog, and it writes
// the empty text.
constexpr std::wstring_view VoxModeToName(EVoxMode mode) noexcept { return kVoxModeNames.NameOf(mode); }
// The table sets its own default because 0 is not an enumerator here; it would unpack to Off in
// both bytes.
constexpr EVoxMode VoxModeFromName(std::wstring_view name) noexcept { return kVoxModeNames.ValueOf(name); }

// Bits: 1 in, 2 out, 4 device; there is no value 0.
enum class ETapMode : uint32_t {
  TapIn = 1,
  TapOut = 2,
  // Both directions without the device bit: 1 + 2 = 3.
  TapAbonent = 3,
  // Device and in: 4 + 1 = 5. Device and out alone would be 6, which has no enumerator and no
  // name.
  TapDeviceIn = 5,
  TapDevice = 7,
};

// An unknown name reads as TapAbonent.
inline constexpr auto kTapModeNames = MakeEnumNameTable<ETapMode>({
                                                                     {ETapMode::TapIn, L"TapIn"},
                                                                     {ETapMode::TapOut, L"TapOut"},
                                                                     {ETapMode::TapAbonent, L"TapAbonent"},
                                                                     {ETapMode::TapDeviceIn, L"TapDeviceIn"},
                                                                     {ETapMode::TapDevice, L"TapDevice"},
                                                                 })
                                          .WithDefault(ETapMode::TapAbonent, L"");

constexpr std::wstring_view TapModeToName(ETapMode mode) noexcept { return kTapModeNames.NameOf(mode); }
// Unknown text gives 3, both directions without the device bit, because a plain 0 would have no
// bit set and match no enumerator.
constexpr ETapMode TapModeFromName(std::wstring_view name) noexcept { return kTapModeNames.ValueOf(name); }

enum class ESpeakControlMode : int32_t {
  Auto = 0,
  Click = 1,
  Hold = 2,
  Unavailable = 3,
};

inline constexpr auto kSpeakControlModeNames = MakeEnumNameTable<ESpeakControlMode>({
    {ESpeakControlMode::Auto, L"Auto"},
    {ESpeakControlMode::Click, L"Click"},
    {ESpeakControlMode::Hold, L"Hold"},
    {ESpeakControlMode::Unavailable, L"Unavailable"},
});

constexpr std::wstring_view SpeakControlModeToName(ESpeakControlMode mode) noexcept {
  return kSpeakControlModeNames.NameOf(mode);
}
// The table has no default of its own, so an unknown name reads as value 0, Auto. Unavailable
// results only from its own name, not from unrecognised text.
constexpr ESpeakControlMode SpeakControlModeFromName(std::wstring_view name) noexcept {
  return kSpeakControlModeNames.ValueOf(name);
}

enum class EStateControlMode : uint32_t {
  Classic = 0,
  Cycle = 1,
};

inline constexpr auto kStateControlModeNames = MakeEnumNameTable<EStateControlMode>({
    {EStateControlMode::Classic, L"Classic"},
    {EStateControlMode::Cycle, L"Cycle"},
});

constexpr std::wstring_view StateControlModeToName(EStateControlMode mode) noexcept {
  return kStateControlModeNames.NameOf(mode);
}
// An unknown name reads as value 0, Classic, because the table sets no other default.
constexpr EStateControlMode StateControlModeFromName(std::wstring_view name) noexcept {
  return kStateControlModeNames.ValueOf(name);
}

// The underlying type is 64 bits wide while the enumerations above use 32, which matters wherever
// a role is stored or copied as a raw number.
enum class EConnectionRole : uint64_t {
  Default = 0,
  Master = 1,
  Program = 2,
  ReplicationMaster = 3,
  TelephoneHybridAir = 4,
  Assistant = 5,
  Reporter = 6,
  InGroupSource = 7,
  InGroupDestination = 8,
  InGroupExternal = 9,
  InGroupOut = 10,
  InGroupMaster = 11,
};

inline constexpr auto kConnectionRoleNames = MakeEnumNameTable<EConnectionRole>({
    {EConnectionRole::Default, L"Default"},
    {EConnectionRole::Master, L"Master"},
    {EConnectionRole::Program, L"Program"},
    {EConnectionRole::ReplicationMaster, L"ReplicationMaster"},
    {EConnectionRole::TelephoneHybridAir, L"TelephoneHybridAir"},
    {EConnectionRole::Assistant, L"Assistant"},
    {EConnectionRole::Reporter, L"Reporter"},
    {EConnectionRole::InGroupSource, L"InGroupSource"},
    {EConnectionRole::InGroupDestination, L"InGroupDestination"},
    {EConnectionRole::InGroupExternal, L"InGroupExternal"},
    {EConnectionRole::InGroupOut, L"InGroupOut"},
    {EConnectionRole::InGroupMaster, L"InGroupMaster"},
});

constexpr std::wstring_view ConnectionRoleToName(EConnectionRole role) noexcept {
  return kConnectionRoleNames.NameOf(role);
}
// The role's former name "InGroupReturn" (exactly) reads as InGroupExternal; an unknown name
// reads as Default.
constexpr EConnectionRole ConnectionRoleFromName(std::wstring_view name) noexcept {
  // Tested before the lookup because the table holds just one name for each role. Without this
  // line the former name would read as Default (0) instead of InGroupExternal (9). Writing the
  // role back gives "InGroupExternal".
  if (name == L"InGroupReturn") return EConnectionRole::InGroupExternal;
  return kConnectionRoleNames.ValueOf(name);
}

}  // namespace QuorvelCommon
