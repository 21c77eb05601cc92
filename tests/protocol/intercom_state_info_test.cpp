// The intercom state record: the connect state stays among those its operation mode, vox mode
// and speak control offer, whether it is set, a mode changes, another record is assigned or the
// record is read.

#include <gtest/gtest.h>

#include <string>

#include "protocol/product_records/intercom/intercom_state_info.h"
#include "support/json_text.h"

namespace {

using namespace QuorvelCommon;
using test_support::Parse;
using test_support::Written;

// Builds a start record by assigning the members one by one, without going through
// SetConnectState. DialogMode, SpeakControlMode and VoxMode keep their defaults, so a test that
// depends on them sets them afterwards.
IntercomStateInfo State(EOperationMode mode, EIntercomState state, EStateControlMode control = EStateControlMode::Classic) {
  IntercomStateInfo info;
  info.OperationMode = mode;
  info.ConnectState = state;
  info.StateControlMode = control;
  return info;
}

// SetConnectState returns whether the requested state itself was taken. On a refusal the record
// may still change, because it falls back to a state the mode offers: OffListen asked for Speak
// while in Listen ends in Off, not in Listen.
TEST(IntercomStateInfoTest, SetConnectStateKeepsTheStateWithinTheModes) {
  using S = EIntercomState;
  using M = EOperationMode;
  struct Case {
    const char* name;
    IntercomStateInfo start;
    S requested;
    bool taken;
    S state;
    EDialogMode dialogMode;
  };
  IntercomStateInfo vox = State(M::Vox, S::Off);
  vox.VoxMode = EVoxMode::TapSpeak;  // 516: Tap, then Speak
  IntercomStateInfo tapping = State(M::ForcedDialog, S::Off);
  // Starts tapping so that the fallback's effect can be seen: ForcedDialog turns the refused Off
  // into Dialog, and since the record was not in Tap, the dialog mode becomes ListeningDialog.
  tapping.DialogMode = EDialogMode::TappingDialog;
  IntercomStateInfo cycle = State(M::ListenTapDialog, S::Tap, EStateControlMode::Cycle);
  cycle.DialogMode = EDialogMode::TappingDialog;
  // Entering Dialog under Classic control also picks the dialog mode. ListenTapDialog follows the
  // state it leaves, so Tap gives TappingDialog and Listen gives ListeningDialog, while
  // OffTapDialog gives TappingDialog even from Off. Disabled under Any is the one refusal here
  // that leaves the earlier state, Speak, in place.
  const Case cases[] = {
      {"ForcedOff refuses Speak", State(M::ForcedOff, S::Off), S::Speak, false, S::Off, EDialogMode::ListeningDialog},
      {"ForcedDialog falls back to Dialog from listening", tapping, S::Off, false, S::Dialog,
       EDialogMode::ListeningDialog},
      {"OffTapDialog takes Listen", State(M::OffTapDialog, S::Off), S::Listen, true, S::Listen,
       EDialogMode::ListeningDialog},
      {"OffTapDialog enters Dialog tapping", State(M::OffTapDialog, S::Off), S::Dialog, true, S::Dialog,
       EDialogMode::TappingDialog},
      {"OffListen refuses Speak", State(M::OffListen, S::Listen), S::Speak, false, S::Off,
       EDialogMode::ListeningDialog},
      {"ListenTapDialog from Tap", State(M::ListenTapDialog, S::Tap), S::Dialog, true, S::Dialog,
       EDialogMode::TappingDialog},
      {"ListenTapDialog from Listen", State(M::ListenTapDialog, S::Listen), S::Dialog, true, S::Dialog,
       EDialogMode::ListeningDialog},
      {"Cycle leaves the dialog mode", cycle, S::Dialog, true, S::Dialog, EDialogMode::TappingDialog},
      {"Vox TapSpeak gives Tap for Listen", vox, S::Listen, false, S::Tap, EDialogMode::ListeningDialog},
      {"Vox TapSpeak takes Speak", vox, S::Speak, true, S::Speak, EDialogMode::ListeningDialog},
      {"Disabled changes nothing under Any", State(M::Any, S::Speak), S::Disabled, false, S::Speak,
       EDialogMode::ListeningDialog},
      {"Any takes every state", State(M::Any, S::Off), S::Tap, true, S::Tap, EDialogMode::ListeningDialog},
  };
  for (const Case& c : cases) {
    IntercomStateInfo info = c.start;
    EXPECT_EQ(info.SetConnectState(c.requested), c.taken) << c.name;
    EXPECT_EQ(info.ConnectState, c.state) << c.name;
    EXPECT_EQ(info.DialogMode, c.dialogMode) << c.name;
  }
}

// A new speak control mode ends a running Speak or Dialog unless the operation mode is forced or
// Any. The result is true when the connect state stayed as it was; the new control mode is stored
// in either case.
TEST(IntercomStateInfoTest, ChangingSpeakControlDropsTalkWhereTheModeAllows) {
  using S = EIntercomState;
  using M = EOperationMode;
  struct Case {
    const char* name;
    M mode;
    S state;
    EDialogMode dialogMode;
    bool unchanged;
    S after;
  };
  // The state to drop to follows the dialog mode: a tapping dialog goes to Tap and a listening one
  // to Listen. IndependentDialog offers no Tap, so there the same tapping dialog ends in Off.
  const Case cases[] = {
      {"tapping dialog drops to Tap", M::IndependentTapDialog, S::Dialog, EDialogMode::TappingDialog, false, S::Tap},
      {"listening dialog drops to Listen", M::IndependentTapDialog, S::Dialog, EDialogMode::ListeningDialog, false,
       S::Listen},
      {"no Tap to drop to: Off", M::IndependentDialog, S::Dialog, EDialogMode::TappingDialog, false, S::Off},
      {"Speak drops to Off", M::IndependentDialog, S::Speak, EDialogMode::ListeningDialog, false, S::Off},
      {"no talk, no change", M::IndependentDialog, S::Listen, EDialogMode::ListeningDialog, true, S::Listen},
      {"forced modes keep talk", M::ForcedSpeak, S::Speak, EDialogMode::ListeningDialog, true, S::Speak},
      {"Any keeps talk", M::Any, S::Dialog, EDialogMode::ListeningDialog, true, S::Dialog},
  };
  for (const Case& c : cases) {
    IntercomStateInfo info = State(c.mode, c.state);
    info.DialogMode = c.dialogMode;
    EXPECT_EQ(info.SetSpeakControlMode(ESpeakControlMode::Hold), c.unchanged) << c.name;
    EXPECT_EQ(info.ConnectState, c.after) << c.name;
    EXPECT_EQ(info.SpeakControlMode, ESpeakControlMode::Hold) << c.name;
    EXPECT_EQ(info.DialogMode, c.dialogMode) << c.name << ": the attempt's dialog mode is dropped";
    // Setting the mode already held returns true, also for the rows whose first call returned
    // false, so repeating the call does not drop anything further.
    EXPECT_TRUE(info.SetSpeakControlMode(ESpeakControlMode::Hold)) << c.name << ": the same mode again";
  }
}

// Reading starts from the defaults, not from what the record held, and passes the connect state
// through the same rules as setting it. A state the mode does not offer is replaced without
// failing: FromJson still returns true.
TEST(IntercomStateInfoTest, ReadingTakesTheNamesThroughTheRules) {
  using S = EIntercomState;
  using M = EOperationMode;
  const std::wstring defaults =
      LR"({"ConnectState":"Off","DialogMode":"ListeningDialog","OperationMode":"ForcedOff","Role":"Default",)"
      LR"("SpeakControlMode":"Unavailable","StateControlMode":"Classic","TapMode":"TapAbonent","VoxMode":"ListenDialog"})";
  EXPECT_EQ(Written(IntercomStateInfo()), defaults);

  // The record begins with a mode, a state and a dialog mode that all differ from the defaults, so
  // an empty object has to reset each of them for the comparison to hold.
  IntercomStateInfo read = State(M::Any, S::Speak);
  read.DialogMode = EDialogMode::TappingDialog;
  ASSERT_TRUE(read.FromJson(Parse(L"{}")));
  EXPECT_EQ(read, IntercomStateInfo());
  // "Mute" is no operation mode and reads as ForcedOff, which in turn does not offer Listen, so
  // the whole record ends at its defaults.
  ASSERT_TRUE(read.FromJson(Parse(LR"({"OperationMode":"Mute","ConnectState":"Listen"})")));
  EXPECT_EQ(Written(read), defaults);
  ASSERT_TRUE(read.FromJson(Parse(LR"({"OperationMode":"OffListen","ConnectState":"Speak"})")));
  EXPECT_EQ(read.ConnectState, S::Off);

  // Names outside the tables read as each table's fallback: Auto for speak control, while an
  // absent one reads Unavailable; the role's former name reads as its new one.
  ASSERT_TRUE(read.FromJson(Parse(LR"({"OperationMode":"Any","ConnectState":"Dialog","SpeakControlMode":"x",)"
                                  LR"("Role":"InGroupReturn","VoxMode":"y","TapMode":7,"DialogMode":"TappingDialog"})")));
  EXPECT_EQ(read.ConnectState, S::Dialog);
  EXPECT_EQ(read.SpeakControlMode, ESpeakControlMode::Auto);
  EXPECT_EQ(read.Role, EConnectionRole::InGroupExternal);
  EXPECT_EQ(read.VoxMode, EVoxMode::ListenDialog);
  EXPECT_EQ(read.TapMode, ETapMode::TapAbonent);
  EXPECT_EQ(read.DialogMode, EDialogMode::TappingDialog);

  // A record round-trips through its text.
  IntercomStateInfo written = State(M::ListenTapDialog, S::Tap, EStateControlMode::Cycle);
  written.SpeakControlMode = ESpeakControlMode::Click;
  written.Role = EConnectionRole::Reporter;
  written.VoxMode = EVoxMode::TapDialog;
  IntercomStateInfo back;
  ASSERT_TRUE(back.FromJson(Parse(Written(written))));
  EXPECT_EQ(back, written);
}

TEST(IntercomStateInfoTest, AssignAndReset) {
  using S = EIntercomState;
  using M = EOperationMode;
  IntercomStateInfo other = State(M::OffListenDialog, S::Speak);  // Speak is not offered
  other.DialogMode = EDialogMode::TappingDialog;
  other.SpeakControlMode = ESpeakControlMode::Click;
  IntercomStateInfo info = State(M::Any, S::Dialog);
  // Assign takes the other record's modes and then fits its state to them: Speak under
  // OffListenDialog becomes Off, so neither the other record's Speak nor this one's former Dialog
  // remains.
  info.Assign(other);
  EXPECT_EQ(info.OperationMode, M::OffListenDialog);
  EXPECT_EQ(info.ConnectState, S::Off);
  EXPECT_EQ(info.SpeakControlMode, ESpeakControlMode::Click);
  EXPECT_EQ(info.DialogMode, EDialogMode::TappingDialog);

  // Reset returns the record to its defaults except for the dialog mode. TappingDialog, which came
  // in through Assign, survives and therefore has to be set in the expected record.
  info.Reset();
  IntercomStateInfo expected;
  expected.DialogMode = EDialogMode::TappingDialog;
  EXPECT_EQ(info, expected);
}

}  // namespace
