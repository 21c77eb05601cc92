/*
 * Pairs compile-time enumerations with tables of the wide texts that stand for them. A record
 * converts through a table: NameOf turns a value into text, while Find, FindOptional and ValueOf
 * turn text into a value. The numbers are written out, so reordering enumerators changes nothing,
 * but renumbering or renaming one can change what a peer understands. A new enumerator needs its
 * own row, because a table knows only what it lists.
 */
#pragma once
// The rest of the product's shared vocabulary: enumerations that panels, desktop clients and
// servers exchange, which this service carries in no record of its own, and the key names of
// component parameter descriptions. The name tables are constants like the others, so a record
// that needs one converts through it.

#include <cstdint>

#include "foundation/text/enum_name_table.h"

namespace QuorvelCommon {

enum class EJoinDecision : uint32_t { Join = 0, Reject = 1 };
inline constexpr auto kJoinDecisionNames = MakeEnumNameTable<EJoinDecision>({
    {EJoinDecision::Join, L"Join"},
    {EJoinDecision::Reject, L"Reject"},
});

// The one enumeration here stored in a single byte; widening it can change the size of a structure
// that holds it.
enum class EDeviceKind : uint8_t { Device = 0, NotDevice = 1 };
inline constexpr auto kDeviceKindNames = MakeEnumNameTable<EDeviceKind>({
    {EDeviceKind::Device, L"Device"},
    {EDeviceKind::NotDevice, L"NotDevice"},
});

enum class EOnOffState : uint32_t { Off = 0, On = 1 };
inline constexpr auto kOnOffStateNames = MakeEnumNameTable<EOnOffState>({
    {EOnOffState::Off, L"Off"},
    {EOnOffState::On, L"On"},
});

enum class EManualAutoMode : uint32_t { Manual = 0, Auto = 1 };
inline constexpr auto kManualAutoModeNames = MakeEnumNameTable<EManualAutoMode>({
    {EManualAutoMode::Manual, L"Manual"},
    {EManualAutoMode::Auto, L"Auto"},
});

// Same names and numbers as EOnOffState but a separate type, so the compiler rejects mixing the
// two. Its table also states a default: ValueOf on a text that is neither "Off" nor "On" gives
// Off.
enum class EOnOffSetting : uint32_t { Off = 0, On = 1 };
inline constexpr auto kOnOffSettingNames = MakeEnumNameTable<EOnOffSetting>({
                                                                               {EOnOffSetting::Off, L"Off"},
                                                                               {EOnOffSetting::On, L"On"},
                                                                           })
                                               .WithDefault(EOnOffSetting::Off, L"");

// Signed, unlike the other enumerations here; no row names a negative value.
enum class EAbonentVisibility : int32_t { Temporary = 0, Permanent = 1, Invisible = 2 };
inline constexpr auto kAbonentVisibilityNames = MakeEnumNameTable<EAbonentVisibility>({
    {EAbonentVisibility::Temporary, L"Temporary"},
    {EAbonentVisibility::Permanent, L"Permanent"},
    {EAbonentVisibility::Invisible, L"Invisible"},
});

enum class EGuiLanguage : uint32_t { en = 0, ru = 1 };
inline constexpr auto kGuiLanguageNames = MakeEnumNameTable<EGuiLanguage>({
    {EGuiLanguage::en, L"en"},
    {EGuiLanguage::ru, L"ru"},
});

enum class EGuiStyle : uint32_t { Default = 0, Squares = 1 };
inline constexpr auto kGuiStyleNames = MakeEnumNameTable<EGuiStyle>({
    {EGuiStyle::Default, L"Default"},
    {EGuiStyle::Squares, L"Squares"},
});

enum class EWindowMode : uint32_t { Ordinary = 0, Modal = 1, StaysOnTop = 2 };
inline constexpr auto kWindowModeNames = MakeEnumNameTable<EWindowMode>({
    {EWindowMode::Ordinary, L"Ordinary"},
    {EWindowMode::Modal, L"Modal"},
    {EWindowMode::StaysOnTop, L"StaysOnTop"},
});

enum class EClickHoldMode : uint32_t { Auto = 0, Click = 1, Hold = 2 };
// The default is Click and not the zero value Auto: ValueOf on an unlisted text such as "Press"
// gives Click, while a zero-initialised field means Auto.
inline constexpr auto kClickHoldModeNames = MakeEnumNameTable<EClickHoldMode>({
                                                                                 {EClickHoldMode::Auto, L"Auto"},
                                                                                 {EClickHoldMode::Click, L"Click"},
                                                                                 {EClickHoldMode::Hold, L"Hold"},
                                                                             })
                                                .WithDefault(EClickHoldMode::Click, L"");

enum class ECycleShiftMode : uint32_t { Cycle = 0, Shift = 1, Combined = 2 };
inline constexpr auto kCycleShiftModeNames = MakeEnumNameTable<ECycleShiftMode>({
    {ECycleShiftMode::Cycle, L"Cycle"},
    {ECycleShiftMode::Shift, L"Shift"},
    {ECycleShiftMode::Combined, L"Combined"},
});

enum class EConnectionSwitchPolicy : uint32_t {
  None = 0,
  SwitchSelfConnectionStateToDefault = 1,
  SwitchPartnerIgnoringStateInConnections = 2,
};
// A text outside these rows reads as None through ValueOf, so an unknown policy name selects
// neither of the switching values.
inline constexpr auto kConnectionSwitchPolicyNames =
    MakeEnumNameTable<EConnectionSwitchPolicy>({
                                                   {EConnectionSwitchPolicy::None, L"None"},
                                                   {EConnectionSwitchPolicy::SwitchSelfConnectionStateToDefault,
                                                    L"SwitchSelfConnectionStateToDefault"},
                                                   {EConnectionSwitchPolicy::SwitchPartnerIgnoringStateInConnections,
                                                    L"SwitchPartnerIgnoringStateInConnections"},
                                               })
        .WithDefault(EConnectionSwitchPolicy::None, L"");

// Bits: 1 in, 2 out, 4 mono, 8 stereo.
enum class EAudioIoLayout : uint32_t {
  // Has none of the bits set, so it states neither a direction nor mono or stereo.
  Default = 0,
  MonoIn = 5,
  MonoOut = 6,
  MonoIo = 7,
  StereoIn = 9,
  StereoOut = 10,
  // 11 is 8 + 2 + 1, stereo with both directions, so a test for the in bit or the out bit
  // succeeds; MonoIo is likewise 4 + 2 + 1 = 7.
  StereoIo = 11,
};
// Rows match whole values and not single bits: 9 gives "StereoIn", but 8 alone has no row. Masking
// a layout before asking for its name can leave a value without one.
inline constexpr auto kAudioIoLayoutNames = MakeEnumNameTable<EAudioIoLayout>({
    {EAudioIoLayout::Default, L"Default"},
    {EAudioIoLayout::MonoIn, L"MonoIn"},
    {EAudioIoLayout::MonoOut, L"MonoOut"},
    {EAudioIoLayout::MonoIo, L"MonoIo"},
    {EAudioIoLayout::StereoIn, L"StereoIn"},
    {EAudioIoLayout::StereoOut, L"StereoOut"},
    {EAudioIoLayout::StereoIo, L"StereoIo"},
});

// Keys of the product's component parameter descriptions.
inline constexpr char kCompIdKey[] = "comp_id";
// These keys are narrow texts, unlike the wide names in the tables, so they need converting before
// use as a std::wstring_view key.
inline constexpr char kDeviceIdKey[] = "device_id";
inline constexpr char kParamIdKey[] = "param_id";
inline constexpr char kDescriptionKey[] = "description";

}  // namespace QuorvelCommon
