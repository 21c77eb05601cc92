#pragma once
// The boards of a device and the DECT units behind them, as the product protocol carries them by
// name: the DECT registration mode, the kind of DECT unit, the kind of board and how a board
// applies gain changes. Constant tables; any thread and any static initialiser may convert. A
// value without a name writes the empty text; an unknown name reads 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/enum_name_table.h"

namespace QuorvelCommon {

enum class EDectRegistrationMode : uint32_t {
  Roaming = 0,
  Direct = 1,
  Unknown = 2,
};

inline constexpr auto kDectRegistrationModeNames = MakeEnumNameTable<EDectRegistrationMode>({
    {EDectRegistrationMode::Roaming, L"Roaming"},
    {EDectRegistrationMode::Direct, L"Direct"},
    {EDectRegistrationMode::Unknown, L"Unknown"},
});

constexpr std::wstring_view DectRegistrationModeToName(EDectRegistrationMode mode) noexcept {
  return kDectRegistrationModeNames.NameOf(mode);
}
constexpr EDectRegistrationMode DectRegistrationModeFromName(std::wstring_view name) noexcept {
  return kDectRegistrationModeNames.ValueOf(name);
}
// None for an absent text and for a text that names no mode.
constexpr std::optional<EDectRegistrationMode> DectRegistrationModeFromOptionalName(
    const std::optional<std::wstring>& name) noexcept {
  return kDectRegistrationModeNames.FindOptional(name);
}

enum class EDectUnitType : uint32_t {
  KM506 = 0,
  KM506M = 1,
  KM506M2 = 2,
};

inline constexpr auto kDectUnitTypeNames = MakeEnumNameTable<EDectUnitType>({
    {EDectUnitType::KM506, L"KM506"},
    {EDectUnitType::KM506M, L"KM506M"},
    {EDectUnitType::KM506M2, L"KM506M2"},
});

constexpr std::wstring_view DectUnitTypeToName(EDectUnitType type) noexcept { return kDectUnitTypeNames.NameOf(type); }
constexpr EDectUnitType DectUnitTypeFromName(std::wstring_view name) noexcept {
  return kDectUnitTypeNames.ValueOf(name);
}

enum class EBoardType : uint32_t {
  None = 0,
  AES = 1,
  Analog = 2,
  Dante = 3,
  Dante_Ex = 4,
  DECT = 5,
  MIC = 6,
};

inline constexpr auto kBoardTypeNames = MakeEnumNameTable<EBoardType>({
    {EBoardType::None, L"None"},
    {EBoardType::AES, L"AES"},
    {EBoardType::Analog, L"Analog"},
    {EBoardType::Dante, L"Dante"},
    {EBoardType::Dante_Ex, L"Dante_Ex"},
    {EBoardType::DECT, L"DECT"},
    {EBoardType::MIC, L"MIC"},
});

constexpr std::wstring_view BoardTypeToName(EBoardType type) noexcept { return kBoardTypeNames.NameOf(type); }
constexpr EBoardType BoardTypeFromName(std::wstring_view name) noexcept { return kBoardTypeNames.ValueOf(name); }

enum class EGainAdjustingMode : int32_t {
  ImmediateGainUpdate = 0,
  ZeroCrossingGainUpdate = 1,
};

inline constexpr auto kGainAdjustingModeNames = MakeEnumNameTable<EGainAdjustingMode>({
    {EGainAdjustingMode::ImmediateGainUpdate, L"ImmediateGainUpdate"},
    {EGainAdjustingMode::ZeroCrossingGainUpdate, L"ZeroCrossingGainUpdate"},
});

constexpr std::wstring_view GainAdjustingModeToName(EGainAdjustingMode mode) noexcept {
  return kGainAdjustingModeNames.NameOf(mode);
}
constexpr EGainAdjustingMode GainAdjustingModeFromName(std::wstring_view name) noexcept {
  return kGainAdjustingModeNames.ValueOf(name);
}

}  // namespace QuorvelCommon
