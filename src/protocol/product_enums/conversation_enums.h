#pragma once
// Slots, commutator rows and conversations as the product protocol carries them by name: the
// kind of a slot assignment, the side of a commutator slot, the special abilities of a
// connection, how a group is shown and how an incoming connection is indicated. Constant tables;
// any thread and any static initialiser may convert. A value without a name writes the empty
// text.

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/text/enum_name_table.h"

namespace QuorvelCommon {

enum class ESlotKind : int32_t {
  Slot = 0,
  Temporary = 1,
  Permanent = 2,
  Invisible = 3,
};

inline constexpr auto kSlotKindNames = MakeEnumNameTable<ESlotKind>({
    {ESlotKind::Slot, L"Slot"},
    {ESlotKind::Temporary, L"Temporary"},
    {ESlotKind::Permanent, L"Permanent"},
    {ESlotKind::Invisible, L"Invisible"},
});

// None for a text that names no kind.
constexpr std::optional<ESlotKind> SlotKindFromName(std::wstring_view name) noexcept { return kSlotKindNames.Find(name); }

enum class ESlotType : uint32_t {
  Source = 0,
  Destination = 1,
};

inline constexpr auto kSlotTypeNames = MakeEnumNameTable<ESlotType>({
    {ESlotType::Source, L"Source"},
    {ESlotType::Destination, L"Destination"},
});

constexpr std::wstring_view SlotTypeToName(ESlotType type) noexcept { return kSlotTypeNames.NameOf(type); }
constexpr ESlotType SlotTypeFromName(std::wstring_view name) noexcept { return kSlotTypeNames.ValueOf(name); }

// Value 0 is the empty text: lists of abilities skip it.
enum class EConnectionSpecialAbility : uint32_t {
  None = 0,
  EditInGain = 1,
  EditOutGain = 2,
  CallPreDefinedNumber = 3,
  OnAir = 4,
  OffAir = 5,
  HangUp = 6,
  CallAnyNumber = 7,
  AllowingOffPartner = 8,
  DialAdditionalNumber = 9,
  SetSpeakControlMode = 10,
};

inline constexpr auto kConnectionSpecialAbilityNames = MakeEnumNameTable<EConnectionSpecialAbility>({
    {EConnectionSpecialAbility::None, L""},
    {EConnectionSpecialAbility::EditInGain, L"EditInGain"},
    {EConnectionSpecialAbility::EditOutGain, L"EditOutGain"},
    {EConnectionSpecialAbility::CallPreDefinedNumber, L"CallPreDefinedNumber"},
    {EConnectionSpecialAbility::OnAir, L"OnAir"},
    {EConnectionSpecialAbility::OffAir, L"OffAir"},
    {EConnectionSpecialAbility::HangUp, L"HangUp"},
    {EConnectionSpecialAbility::CallAnyNumber, L"CallAnyNumber"},
    {EConnectionSpecialAbility::AllowingOffPartner, L"AllowingOffPartner"},
    {EConnectionSpecialAbility::DialAdditionalNumber, L"DialAdditionalNumber"},
    {EConnectionSpecialAbility::SetSpeakControlMode, L"SetSpeakControlMode"},
});

enum class EGroupVisualRepresentationType : int32_t {
  None = 0,
  Group = 1,
  MultiabonentReferenced = 2,
  HasReplicationMaster = 3,
  SelfReplicationMaster = 4,
};

inline constexpr auto kGroupVisualRepresentationTypeNames = MakeEnumNameTable<EGroupVisualRepresentationType>({
    {EGroupVisualRepresentationType::None, L"None"},
    {EGroupVisualRepresentationType::Group, L"Group"},
    {EGroupVisualRepresentationType::MultiabonentReferenced, L"MultiabonentReferenced"},
    {EGroupVisualRepresentationType::HasReplicationMaster, L"HasReplicationMaster"},
    {EGroupVisualRepresentationType::SelfReplicationMaster, L"SelfReplicationMaster"},
});

constexpr std::wstring_view GroupVisualRepresentationTypeToName(EGroupVisualRepresentationType type) noexcept {
  return kGroupVisualRepresentationTypeNames.NameOf(type);
}
// None for a text that names no type.
constexpr std::optional<EGroupVisualRepresentationType> GroupVisualRepresentationTypeFromName(
    std::wstring_view name) noexcept {
  return kGroupVisualRepresentationTypeNames.Find(name);
}

enum class EIncomingConnectionIndication : uint32_t {
  FlashingScreen = 0,
  FlashingIcon = 1,
  Off = 2,
};

inline constexpr auto kIncomingConnectionIndicationNames = MakeEnumNameTable<EIncomingConnectionIndication>({
    {EIncomingConnectionIndication::FlashingScreen, L"FlashingScreen"},
    {EIncomingConnectionIndication::FlashingIcon, L"FlashingIcon"},
    {EIncomingConnectionIndication::Off, L"Off"},
});

constexpr std::wstring_view IncomingConnectionIndicationToName(EIncomingConnectionIndication indication) noexcept {
  return kIncomingConnectionIndicationNames.NameOf(indication);
}
// An unknown name reads as FlashingScreen.
constexpr EIncomingConnectionIndication IncomingConnectionIndicationFromName(std::wstring_view name) noexcept {
  return kIncomingConnectionIndicationNames.ValueOf(name);
}

}  // namespace QuorvelCommon
