#pragma once
// The states of intercom connections as the product protocol carries them by name: the state of
// one connection, the network state and call state of a party, the dialog mode, the on-air state
// of a telephone hybrid and the kind of an intercom connection. Constant tables; any thread and
// any static initialiser may convert. A value without a name writes the empty text.

#include <cstdint>
#include <string_view>

#include "foundation/text/enum_name_table.h"
#include "protocol/fields/enum_json_form.h"

namespace QuorvelCommon {

// The state of one intercom connection. 240 also marks the positions of an operation mode's
// state list that offer no state.
enum class EIntercomState : uint8_t {
  Off = 0,
  Listen = 1,
  Speak = 2,
  Dialog = 3,
  Tap = 4,
  Disabled = 240,
};

inline constexpr auto kIntercomStateNames = MakeEnumNameTable<EIntercomState>({
    {EIntercomState::Off, L"Off"},
    {EIntercomState::Listen, L"Listen"},
    {EIntercomState::Speak, L"Speak"},
    {EIntercomState::Dialog, L"Dialog"},
    {EIntercomState::Tap, L"Tap"},
    {EIntercomState::Disabled, L"Disabled"},
});

constexpr std::wstring_view IntercomStateToName(EIntercomState state) noexcept {
  return kIntercomStateNames.NameOf(state);
}
// An unknown name reads as Off.
constexpr EIntercomState IntercomStateFromName(std::wstring_view name) noexcept {
  return kIntercomStateNames.ValueOf(name);
}
// For records that hold a connection's state by name: an absent member reads as Off.
inline constexpr EnumJsonForm<EIntercomState> kIntercomStateJsonForm{EIntercomState::Off, &IntercomStateToName,
                                                                     &IntercomStateFromName};

enum class ENetworkState : uint32_t {
  NetDisconnected = 0,
  NetConnected = 1,
};

inline constexpr auto kNetworkStateNames = MakeEnumNameTable<ENetworkState>({
    {ENetworkState::NetDisconnected, L"NetDisconnected"},
    {ENetworkState::NetConnected, L"NetConnected"},
});

constexpr std::wstring_view NetworkStateToName(ENetworkState state) noexcept { return kNetworkStateNames.NameOf(state); }
constexpr ENetworkState NetworkStateFromName(std::wstring_view name) noexcept {
  return kNetworkStateNames.ValueOf(name);
}
// For records that hold a network state by name: an absent member reads as NetDisconnected.
inline constexpr EnumJsonForm<ENetworkState> kNetworkStateJsonForm{ENetworkState::NetDisconnected, &NetworkStateToName,
                                                                   &NetworkStateFromName};

enum class ECallState : uint8_t {
  Initial = 0,
  OutgoingCall = 1,
  IncomingCall = 2,
  NoAnswer = 3,
  MissedCall = 4,
  Dialog = 5,
};

inline constexpr auto kCallStateNames = MakeEnumNameTable<ECallState>({
    {ECallState::Initial, L"Initial"},
    {ECallState::OutgoingCall, L"OutgoingCall"},
    {ECallState::IncomingCall, L"IncomingCall"},
    {ECallState::NoAnswer, L"NoAnswer"},
    {ECallState::MissedCall, L"MissedCall"},
    {ECallState::Dialog, L"Dialog"},
});

constexpr std::wstring_view CallStateToName(ECallState state) noexcept { return kCallStateNames.NameOf(state); }
constexpr ECallState CallStateFromName(std::wstring_view name) noexcept { return kCallStateNames.ValueOf(name); }

enum class EDialogMode : int32_t {
  ListeningDialog = 0,
  TappingDialog = 1,
};

inline constexpr auto kDialogModeNames = MakeEnumNameTable<EDialogMode>({
    {EDialogMode::ListeningDialog, L"ListeningDialog"},
    {EDialogMode::TappingDialog, L"TappingDialog"},
});

constexpr std::wstring_view DialogModeToName(EDialogMode mode) noexcept { return kDialogModeNames.NameOf(mode); }
constexpr EDialogMode DialogModeFromName(std::wstring_view name) noexcept { return kDialogModeNames.ValueOf(name); }

enum class EOnAirState : uint32_t {
  OnAir = 0,
  OffAir = 1,
};

inline constexpr auto kOnAirStateNames = MakeEnumNameTable<EOnAirState>({
    {EOnAirState::OnAir, L"OnAir"},
    {EOnAirState::OffAir, L"OffAir"},
});

constexpr std::wstring_view OnAirStateToName(EOnAirState state) noexcept { return kOnAirStateNames.NameOf(state); }
constexpr EOnAirState OnAirStateFromName(std::wstring_view name) noexcept { return kOnAirStateNames.ValueOf(name); }
// For records that hold an on-air state by name: a present non-text reads OffAir, an unknown name
// OnAir.
inline constexpr EnumJsonForm<EOnAirState> kOnAirStateJsonForm{EOnAirState::OffAir, &OnAirStateToName,
                                                               &OnAirStateFromName};

enum class EIntercomConnectionType : uint32_t {
  PartnerConnection = 0,
  GroupConnection = 1,
};

inline constexpr auto kIntercomConnectionTypeNames = MakeEnumNameTable<EIntercomConnectionType>({
    {EIntercomConnectionType::PartnerConnection, L"PartnerConnection"},
    {EIntercomConnectionType::GroupConnection, L"GroupConnection"},
});

constexpr std::wstring_view IntercomConnectionTypeToName(EIntercomConnectionType type) noexcept {
  return kIntercomConnectionTypeNames.NameOf(type);
}
constexpr EIntercomConnectionType IntercomConnectionTypeFromName(std::wstring_view name) noexcept {
  return kIntercomConnectionTypeNames.ValueOf(name);
}

}  // namespace QuorvelCommon
