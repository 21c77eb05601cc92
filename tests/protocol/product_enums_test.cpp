// The product enumerations: each kind of name table with its fallbacks, the optional forms, the
// special names, and the rules on intercom states, operation modes and vox modes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/core_enums/device_type.h"
#include "protocol/product_enums/abonent_enums.h"
#include "protocol/product_enums/conversation_enums.h"
#include "protocol/product_enums/device_board_enums.h"
#include "protocol/product_enums/intercom_state_enums.h"
#include "protocol/product_enums/operation_mode_enums.h"
#include "protocol/product_enums/operation_modes.h"
#include "protocol/product_enums/sip_enums.h"
#include "protocol/product_enums/trunk_enums.h"
#include "protocol/product_enums/vocabulary_enums.h"
#include "support/enum_value.h"

namespace {

using namespace QuorvelCommon;
using test_support::As;

// The tables are constants: a conversion can run at compile time, so before any initialiser.
static_assert(OperationModeFromName(L"Mute") == EOperationMode::ForcedOff);

// The result of one name taken through a table and back. The value is widened to 64 bits so that
// enumerations of different types fit in one list.
struct TableRead {
  const char* what;
  uint64_t value;     // what the name reads as
  std::wstring_view written;  // what that value writes
};

// E has to be named by the caller, while the two functions are deduced. The returned record keeps
// only a view of the written name, so toName must hand out text that outlives this call, as a
// constant table's names do.
template <typename E, typename ToName, typename FromName>
TableRead Read(const char* what, std::wstring_view name, FromName fromName, ToName toName) {
  const E value = fromName(name);
  return TableRead{what, static_cast<uint64_t>(value), toName(value)};
}

TEST(ProductEnumsTest, EachTableKindWithItsFallback) {
  // The conversions have already run by the time the list is built; the loop below only compares,
  // and what tells the rows apart in a failure.
  struct Expected {
    TableRead actual;
    uint64_t value;
    std::wstring_view written;
  };
  // Matching is exact. "Dialog" is an alias and reads 5, which writes its first name
  // OffListenDialog, while "dialog" matches nothing and reads the fallback 11, ForcedOff. Likewise
  // InGroupReturn reads 9, but with an added letter or in lower case it reads 0, Default.
  const std::vector<Expected> cases = {
      // Plain tables: an unknown name reads the enumeration's fallback.
      {Read<EIntercomState>("state Tap", L"Tap", IntercomStateFromName, IntercomStateToName), 4, L"Tap"},
      {Read<EIntercomState>("state off", L"off", IntercomStateFromName, IntercomStateToName), 0, L"Off"},
      {Read<ESipTransportType>("TLS6", L"TLS6", SipTransportTypeFromName, SipTransportTypeToName), 131, L"TLS6"},
      {Read<EVoxMode>("vox unknown", L"x", VoxModeFromName, VoxModeToName), 769, L"ListenDialog"},
      {Read<ETapMode>("tap unknown", L"TapX", TapModeFromName, TapModeToName), 3, L"TapAbonent"},
      {Read<ESipAbonentState>("sip Online", L"Online", SipAbonentStateFromName, SipAbonentStateToName), 2, L"Online"},
      {Read<ECallState>("call Dialog", L"Dialog", CallStateFromName, CallStateToName), 5, L"Dialog"},
      {Read<ETrunkRole>("trunk unknown", L"partner", TrunkRoleFromName, TrunkRoleToName), 0, L"Master"},
      // Alias tables: every name of a value reads it, the first is written.
      {Read<EOperationMode>("Dialog", L"Dialog", OperationModeFromName, OperationModeToName), 5, L"OffListenDialog"},
      {Read<EOperationMode>("Mute", L"Mute", OperationModeFromName, OperationModeToName), 11, L"ForcedOff"},
      {Read<EOperationMode>("AlwaysListen", L"AlwaysListen", OperationModeFromName, OperationModeToName), 3,
       L"ListenDialog"},
      {Read<EOperationMode>("mode unknown", L"dialog", OperationModeFromName, OperationModeToName), 11, L"ForcedOff"},
      {Read<EOperationMode>("mode empty", L"", OperationModeFromName, OperationModeToName), 11, L"ForcedOff"},
      {Read<EAbonentType>("GatewayChannel", L"GatewayChannel", AbonentTypeFromName, AbonentTypeToName), 0, L"Abonent"},
      // A table with a default value.
      {Read<EDeviceClass>("class unknown", L"Emulator2", DeviceClassFromName, DeviceClassToName), 0, L"Hardware"},
      // The former role name is read before the table; nothing else near it is.
      {Read<EConnectionRole>("InGroupReturn", L"InGroupReturn", ConnectionRoleFromName, ConnectionRoleToName), 9,
       L"InGroupExternal"},
      {Read<EConnectionRole>("InGroupReturnX", L"InGroupReturnX", ConnectionRoleFromName, ConnectionRoleToName), 0,
       L"Default"},
      {Read<EConnectionRole>("ingroupreturn", L"ingroupreturn", ConnectionRoleFromName, ConnectionRoleToName), 0,
       L"Default"},
  };
  for (const Expected& c : cases) {
    EXPECT_EQ(c.actual.value, c.value) << c.actual.what;
    EXPECT_EQ(c.actual.written, c.written) << c.actual.what;
  }

  // Values without a name write the empty text.
  EXPECT_EQ(IntercomStateToName(As<EIntercomState>(5)), L"");
  EXPECT_EQ(TapModeToName(As<ETapMode>(0)), L"");
  // 0 is Hardware, the value an unknown name reads, yet an unlisted value such as 7 does not
  // borrow that name: the fallback works only from name to value.
  EXPECT_EQ(DeviceClassToName(As<EDeviceClass>(7)), L"");
  // The contrast to the lines around it: 129 is a listed value, although the numbering jumps from
  // 3 to 129.
  EXPECT_EQ(SipTransportTypeToName(As<ESipTransportType>(129)), L"UDP6");
  // The low 32 bits of this value are all zero. Cut to 32 bits it would become 0 and write
  // Default, so the empty result shows that the lookup compares the full width.
  EXPECT_EQ(ConnectionRoleToName(As<EConnectionRole>(1ULL << 40)), L"");
  EXPECT_EQ(kConnectionSpecialAbilityNames.NameOf(EConnectionSpecialAbility::None), L"");
  EXPECT_EQ(kConnectionSpecialAbilityNames.Find(L""), EConnectionSpecialAbility::None);
}

// The optional forms keep "not given or not known" apart from a real value. "direct" in lower case
// gives nothing here, but the plain form turns it into Roaming, so a caller that must notice a bad
// name needs the optional one.
TEST(ProductEnumsTest, OptionalForms) {
  EXPECT_EQ(DectRegistrationModeFromOptionalName(std::nullopt), std::nullopt);
  EXPECT_EQ(DectRegistrationModeFromOptionalName(L"Direct"), EDectRegistrationMode::Direct);
  EXPECT_EQ(DectRegistrationModeFromOptionalName(L"direct"), std::nullopt);
  EXPECT_EQ(DectRegistrationModeFromName(L"direct"), EDectRegistrationMode::Roaming);
  // Unknown is a listed name of this enumeration and so gives a value; Other is not listed and
  // gives none.
  EXPECT_EQ(TrunkRoleFromOptionalName(L"Unknown"), ETrunkRole::Unknown);
  EXPECT_EQ(TrunkRoleFromOptionalName(L"Other"), std::nullopt);
  EXPECT_EQ(TrunkOperationModeFromOptionalName(L"Proxy"), ETrunkOperationMode::Proxy);
  EXPECT_EQ(TrunkOperationModeFromOptionalName(std::nullopt), std::nullopt);
  // Here the plain FromName itself returns an optional: these two enumerations have no fallback to
  // read an unknown name as.
  EXPECT_EQ(SlotKindFromName(L"Invisible"), ESlotKind::Invisible);
  EXPECT_EQ(SlotKindFromName(L"slot"), std::nullopt);
  EXPECT_EQ(GroupVisualRepresentationTypeFromName(L"Group"), EGroupVisualRepresentationType::Group);
  EXPECT_EQ(GroupVisualRepresentationTypeFromName(L""), std::nullopt);
}

// Every listed value reads back from its own name, so no row is mistyped or shadowed.
TEST(ProductEnumsTest, EveryNameReadsBackItsValue) {
  // Takes plain numbers, so that one lambda serves enumerations of different types. E is taken
  // from the return type of fromName; the call inside decltype is never run. A number then goes to
  // its name and back and must be unchanged.
  const auto roundTrips = [](auto toName, auto fromName, std::initializer_list<uint64_t> values) {
    for (uint64_t v : values) {
      using E = decltype(fromName(std::wstring_view()));
      EXPECT_EQ(static_cast<uint64_t>(fromName(toName(static_cast<E>(v)))), v) << v;
    }
  };
  // The lists are written by hand because the values have gaps, as between 4 and 240 here. A value
  // added to an enumeration is covered only once it is added to its list.
  roundTrips(IntercomStateToName, IntercomStateFromName, {0, 1, 2, 3, 4, 240});
  roundTrips(NetworkStateToName, NetworkStateFromName, {0, 1});
  roundTrips(CallStateToName, CallStateFromName, {0, 1, 2, 3, 4, 5});
  roundTrips(DialogModeToName, DialogModeFromName, {0, 1});
  roundTrips(OnAirStateToName, OnAirStateFromName, {0, 1});
  roundTrips(IntercomConnectionTypeToName, IntercomConnectionTypeFromName, {0, 1});
  // These are the modes 0 to 17 without a gap, which is why the rules test below uses 18 as the
  // first number outside the enumeration.
  roundTrips(OperationModeToName, OperationModeFromName,
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
  roundTrips(VoxModeToName, VoxModeFromName, {512, 768, 513, 769, 516, 772});
  roundTrips(TapModeToName, TapModeFromName, {1, 2, 3, 5, 7});
  roundTrips(SpeakControlModeToName, SpeakControlModeFromName, {0, 1, 2, 3});
  roundTrips(StateControlModeToName, StateControlModeFromName, {0, 1});
  roundTrips(ConnectionRoleToName, ConnectionRoleFromName, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  roundTrips(SipCallStateToName, SipCallStateFromName, {0, 1, 2, 3, 4, 5, 6});
  roundTrips(SipAbonentStateToName, SipAbonentStateFromName, {0, 1, 2, 3, 4});
  roundTrips(SipTransportTypeToName, SipTransportTypeFromName, {0, 1, 2, 3, 129, 130, 131});
  roundTrips(DectRegistrationModeToName, DectRegistrationModeFromName, {0, 1, 2});
  roundTrips(DectUnitTypeToName, DectUnitTypeFromName, {0, 1, 2});
  roundTrips(BoardTypeToName, BoardTypeFromName, {0, 1, 2, 3, 4, 5, 6});
  roundTrips(GainAdjustingModeToName, GainAdjustingModeFromName, {0, 1});
  roundTrips(TrunkRoleToName, TrunkRoleFromName, {0, 1, 2});
  roundTrips(DeviceClassToName, DeviceClassFromName, {0, 1});
  roundTrips(SlotTypeToName, SlotTypeFromName, {0, 1});
  roundTrips(IncomingConnectionIndicationToName, IncomingConnectionIndicationFromName, {0, 1, 2});
  roundTrips(AbonentTypeToName, AbonentTypeFromName, {0, 1});
  EXPECT_EQ(kAudioIoLayoutNames.ValueOf(L"StereoIo"), EAudioIoLayout::StereoIo);
  // An unknown name given to the table object itself also reads a fallback, here Click.
  EXPECT_EQ(kClickHoldModeNames.ValueOf(L"x"), EClickHoldMode::Click);
}

// Checks how a mode narrows a requested state, and how talk is taken out of a state.
TEST(ProductEnumsTest, StateRules) {
  using S = EIntercomState;
  using M = EOperationMode;
  struct AllowedCase {
    M mode;
    S requested;
    S allowed;
  };
  // A state the mode has is granted as asked; otherwise a lesser one is given. OffTapDialog grants
  // Listen but turns Speak into Off, and ForcedListen answers Dialog with Listen. Disabled passes
  // through ListenTap but becomes Off under Any, and a mode outside the enumeration allows only
  // Off for the state tried.
  const AllowedCase allowed[] = {
      {M::ListenTap, S::Speak, S::Listen},     {M::ListenTap, S::Disabled, S::Disabled},
      {M::OffTapDialog, S::Listen, S::Listen}, {M::OffTapDialog, S::Speak, S::Off},
      {M::IndependentTapDialog, S::Listen, S::Listen}, {M::ForcedListen, S::Dialog, S::Listen},
      {M::Any, S::Disabled, S::Off},           {As<M>(18), S::Listen, S::Off},
  };
  for (const AllowedCase& c : allowed) {
    EXPECT_EQ(OperationModeAllowedState(c.mode, c.requested), c.allowed)
        << static_cast<int>(c.mode) << " " << static_cast<int>(c.requested);
  }
  // Runs one past the last mode, so that 11 to 15 are shown to be forced, and both the modes
  // around them and the unlisted 18 are not.
  for (uint32_t mode = 0; mode <= 18; ++mode) {
    EXPECT_EQ(OperationModeIsForced(As<M>(mode)), mode >= 11 && mode <= 15) << mode;
  }
  // Compared as a number: 208 is not among the intercom state values that the name test above
  // lists, 0 to 4 and 240.
  EXPECT_EQ(static_cast<int>(OperationModeFirstState(M::Vox)), 208);
  EXPECT_EQ(OperationModeFirstState(M::ForcedTap), S::Tap);
  // An unlisted mode has no states, as the check on 18 below shows, so the first state cannot
  // simply be taken from the front of its list; it is Off.
  EXPECT_EQ(OperationModeFirstState(As<M>(99)), S::Off);
  EXPECT_EQ(OperationModeStates(M::IndependentDialog).size(), 4u);
  EXPECT_TRUE(OperationModeStates(As<M>(18)).empty());

  // Vox modes narrow in the same manner: ListenDialog grants Dialog and lowers Tap to Listen,
  // while OffSpeak has no Listen and gives Off.
  EXPECT_EQ(VoxModeAllowedState(EVoxMode::ListenDialog, S::Dialog), S::Dialog);
  EXPECT_EQ(VoxModeAllowedState(EVoxMode::ListenDialog, S::Tap), S::Listen);
  EXPECT_EQ(VoxModeAllowedState(EVoxMode::OffSpeak, S::Speak), S::Speak);
  EXPECT_EQ(VoxModeAllowedState(EVoxMode::OffSpeak, S::Listen), S::Off);

  // The three arrays are matched by index, so a state must be added at the same place in each.
  // Taking talk away turns Speak into Off and Dialog into Listen, because Dialog also listens; the
  // other four states stay as they are.
  const S talk[] = {S::Off, S::Listen, S::Speak, S::Dialog, S::Tap, S::Disabled};
  const bool hasTalk[] = {false, false, true, true, false, false};
  const S withoutTalk[] = {S::Off, S::Listen, S::Off, S::Listen, S::Tap, S::Disabled};
  for (size_t i = 0; i < std::size(talk); ++i) {
    EXPECT_EQ(IntercomStateHasTalk(talk[i]), hasTalk[i]) << i;
    EXPECT_EQ(IntercomStateWithoutTalk(talk[i]), withoutTalk[i]) << i;
  }
}

// The length depends on the device: 10 for Desktop, 2 for KM520 and KM501, and 1 for the others
// tried, including the number 28 given by a cast.
TEST(ProductEnumsTest, DefaultRtpAudioDataLength) {
  EXPECT_EQ(DefaultRtpAudioDataLength(DeviceType::Trunk), 1u);
  EXPECT_EQ(DefaultRtpAudioDataLength(DeviceType::Desktop), 10u);
  EXPECT_EQ(DefaultRtpAudioDataLength(DeviceType::KM520), 2u);
  EXPECT_EQ(DefaultRtpAudioDataLength(DeviceType::KM501), 2u);
  EXPECT_EQ(DefaultRtpAudioDataLength(DeviceType::KM506), 1u);
  EXPECT_EQ(DefaultRtpAudioDataLength(static_cast<DeviceType>(28)), 1u);
}

}  // namespace
