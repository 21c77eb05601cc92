// The records of intercom connections: abonents and their partner records, slot assignments and
// commutator rows, and conversations with their participants, read from and written to the
// JSON forms that panels, desktop clients and servers exchange.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/field_kinds.h"
#include "protocol/product_records/intercom/abonent_info.h"
#include "protocol/product_records/intercom/conversation_info.h"
#include "protocol/product_records/intercom/slot_records.h"
#include "support/json_text.h"

namespace {

using namespace QuorvelCommon;
using test_support::Parse;
using test_support::Written;

// The text of a default intercom state, spliced into the longer expected texts below. They are
// compared character by character, so a changed default or key order in that record shows up in
// the partner and conversation tests too.
const std::wstring kDefaultState =
    LR"({"ConnectState":"Off","DialogMode":"ListeningDialog","OperationMode":"ForcedOff","Role":"Default",)"
    LR"("SpeakControlMode":"Unavailable","StateControlMode":"Classic","TapMode":"TapAbonent","VoxMode":"ListenDialog"})";
// SipStatus and DesktopSystemName are missing because they are optional and unset in a default
// abonent.
const std::wstring kDefaultAbonent =
    LR"({"Caps":"WithoutControl","CellType":"Regular","DevType":"None","Name":"","Ref":{"Id":"","Type":"Abonent"}})";

// A record without Ref is refused before anything is stored: FromJson returns false and the
// earlier Name stays. A value that is no object at all throws instead, so a caller has both
// outcomes to deal with.
TEST(AbonentRecordsTest, AbonentInfoNeedsItsReference) {
  AbonentInfo abonent;
  abonent.Name = L"kept";
  EXPECT_FALSE(abonent.FromJson(Parse(LR"({"Name":"n","Caps":"WithControl"})")));
  EXPECT_EQ(abonent.Name, L"kept");
  EXPECT_THROW((void)abonent.FromJson(Parse(L"[]")), JSON::Exception);

  // Once Ref is there, the absent keys go back to their defaults. The Name "kept" from above is
  // gone, and the record equals a fresh one with just the reference filled in.
  ASSERT_TRUE(abonent.FromJson(Parse(LR"({"Ref":{"Type":"Group","Id":"g"}})")));
  AbonentInfo expected;
  expected.Ref = {EAbonentType::Group, L"g"};
  EXPECT_EQ(abonent, expected);

  struct Case {
    const wchar_t* text;
    EAbonentCaps caps;
    std::optional<ESipAbonentState> sipStatus;
  };
  // Text and non-text values fall back differently. For Caps an unknown name gives WithControl,
  // but the number 3 gives the member's default, WithoutControl. For SipStatus a number leaves the
  // member unset, while "online" gives Disabled, because names are matched with their case.
  const Case cases[] = {
      {LR"({"Ref":{},"Caps":"Other"})", EAbonentCaps::WithControl, std::nullopt},  // unknown name: value 0
      {LR"({"Ref":{},"Caps":3})", EAbonentCaps::WithoutControl, std::nullopt},
      {LR"({"Ref":{},"SipStatus":2})", EAbonentCaps::WithoutControl, std::nullopt},
      {LR"({"Ref":{},"SipStatus":"Online"})", EAbonentCaps::WithoutControl, ESipAbonentState::Online},
      {LR"({"Ref":{},"SipStatus":"online"})", EAbonentCaps::WithoutControl, ESipAbonentState::Disabled},
  };
  for (const Case& c : cases) {
    AbonentInfo read;
    ASSERT_TRUE(read.FromJson(Parse(c.text))) << c.text;
    EXPECT_EQ(read.Caps, c.caps) << c.text;
    EXPECT_EQ(read.SipStatus, c.sipStatus) << c.text;
  }

  EXPECT_EQ(Written(AbonentInfo()), kDefaultAbonent);
  AbonentInfo full;
  full.Ref.Id = L"a1";
  full.Name = L"Desk";
  // 7 has no name in the cell type table, so the key is still written, with an empty text as its
  // value.
  full.CellType = static_cast<EAbonentCellType>(7);
  full.DevType = DeviceType::Desktop;
  full.SipStatus = ESipAbonentState::Conversation;
  full.DesktopSystemName = OperatingSystemType::Linux;
  EXPECT_EQ(Written(full), LR"({"Caps":"WithoutControl","CellType":"","DesktopSystemName":"Linux","DevType":"Desktop",)"
                           LR"("Name":"Desk","Ref":{"Id":"a1","Type":"Abonent"},"SipStatus":"Conversation"})");
}

// These partner records differ in how they meet bad input. An array makes AggrPartnerInfo return
// false where AbonentInfo throws, and ProxyAbonentInfo leaves an absent Info as it was instead of
// resetting it.
TEST(AbonentRecordsTest, PartnerRecords) {
  // A DECT partner list: each element starts from the defaults, whatever the one before held.
  std::vector<DectPartnerInfo> partners;
  // The second element's PartnerInfo has no Ref, which AbonentInfo alone would refuse. The list
  // keeps the element with a default partner and still reports success.
  EXPECT_TRUE(JSON::ListCodec<DectPartnerInfo>().Read(
      Parse(LR"([{"PartnerInfo":{"Ref":{"Id":"p"}},"NetworkState":"NetConnected",)"
            LR"("SelfIntercomState":{"OperationMode":"Any","ConnectState":"Speak"}},{"PartnerInfo":{}}])"),
      partners));
  ASSERT_EQ(partners.size(), 2u);
  EXPECT_EQ(partners[0].PartnerInfo.Ref.Id, L"p");
  EXPECT_EQ(partners[0].NetworkState, ENetworkState::NetConnected);
  // Speak arrives because the element also names the operation mode Any; the default mode,
  // ForcedOff, would have turned it into Off.
  EXPECT_EQ(partners[0].SelfIntercomState.ConnectState, EIntercomState::Speak);
  EXPECT_EQ(partners[1], DectPartnerInfo());
  EXPECT_EQ(Written(DectPartnerInfo()), LR"({"NetworkState":"NetDisconnected","PartnerInfo":)" + kDefaultAbonent +
                                            LR"(,"PartnerIntercomState":)" + kDefaultState +
                                            LR"(,"SelfIntercomState":)" + kDefaultState + L"}");

  // Aggregated states are read directly: another type than a text throws.
  AggrPartnerInfo aggregate;
  EXPECT_FALSE(aggregate.FromJson(Parse(L"[]")));
  ASSERT_TRUE(aggregate.FromJson(Parse(LR"({"Self":{"Id":"s"},"PartnerAggrState":"Dialog"})")));
  // The last {} is the network state's zero value, which the written text below names
  // NetDisconnected.
  EXPECT_EQ(aggregate, (AggrPartnerInfo{{EAbonentType::Abonent, L"s"}, EIntercomState::Dialog, {}}));
  // The target starts with a foreign key to show that ToJson replaces the whole value: "Stale" is
  // gone afterwards, so a caller cannot use it to add to an existing object.
  JSON::Value target = Parse(LR"({"Stale":1})");
  aggregate.ToJson(target);
  EXPECT_EQ(target.ToString(), LR"({"PartnerAggrNetStatus":"NetDisconnected","PartnerAggrState":"Dialog",)"
                               LR"("Self":{"Id":"s","Type":"Abonent"}})");
  EXPECT_THROW((void)aggregate.FromJson(Parse(LR"({"PartnerAggrState":3})")), JSON::Exception);

  ProxyAbonentInfo proxy;
  proxy.Info.Name = L"kept";
  // There is no Info key in this text, so the name set before must survive, while NetStatus is
  // taken over. An Info of another type is not treated as absent: 5 throws.
  EXPECT_TRUE(proxy.FromJson(Parse(LR"({"NetStatus":"NetConnected","IsIgnoringConnection":true})")));
  EXPECT_EQ(proxy.Info.Name, L"kept");
  EXPECT_EQ(proxy.NetStatus, ENetworkState::NetConnected);
  EXPECT_THROW((void)proxy.FromJson(Parse(LR"({"Info":5})")), JSON::Exception);
}

// The numbers are read just for the kind Slot, and the kind is stored before they are looked at.
// So a Slot without "Slots" returns false and yet leaves the record with its new kind and its old
// numbers.
TEST(SlotRecordsTest, SlotAssignments) {
  struct Case {
    const wchar_t* text;
    bool read;
    ESlotKind kind;
    std::vector<uint32_t> slots;
  };
  // Under the kind Slot, reading ends at the first element that is no number: [3,"x",5] gives {3},
  // and the 5 is lost without an error. An object in place of the list counts as an empty list,
  // which clears the old 9.
  const Case cases[] = {
      {LR"({"SlotType":"Temporary","Slots":[1,2]})", true, ESlotKind::Temporary, {9}},  // not a Slot: kept
      {LR"({"SlotType":"Slot"})", false, ESlotKind::Slot, {9}},
      {LR"({"SlotType":"Slot","Slots":[3,"x",5]})", true, ESlotKind::Slot, {3}},
      {LR"({"SlotType":"Slot","Slots":{}})", true, ESlotKind::Slot, {}},
      {LR"({"SlotType":"Seat","Slots":[1]})", true, ESlotKind::Permanent, {9}},  // unknown kind: the default
      {LR"({})", true, ESlotKind::Permanent, {9}},
  };
  for (const Case& c : cases) {
    // The start value differs from the default kind and holds a number no text contains. Permanent
    // afterwards therefore proves a reset, and a remaining 9 proves the numbers were left alone.
    SlotAssignment slot{ESlotKind::Invisible, {9}};
    EXPECT_EQ(slot.FromJson(Parse(c.text)), c.read) << c.text;
    EXPECT_EQ(slot.SlotType, c.kind) << c.text;
    EXPECT_EQ(slot.Slots, c.slots) << c.text;
  }
  // Writing does not depend on the kind: Slots appears for Temporary as well, even when empty.
  EXPECT_EQ(Written(SlotAssignment{ESlotKind::Temporary, {}}), LR"({"SlotType":"Temporary","Slots":[]})");
  EXPECT_EQ(Written(SlotAssignment{static_cast<ESlotKind>(9), {4}}), LR"({"SlotType":"","Slots":[4]})");
}

// One row object is read three times, so each step also shows what an absent key does: SlotType
// returns to Source, and the optional page number and page list become unset.
TEST(SlotRecordsTest, CommutatorRowsPagesAndSlotStates) {
  CommutatorAbonentsRowState row;
  // Page numbers are unsigned, so -1 cannot be held and leaves SelectedPageNumber unset instead of
  // wrapping to a huge value.
  row.FromJson(Parse(LR"({"SlotType":"Destination","SelectedPageNumber":-1})"));
  EXPECT_EQ(row, (CommutatorAbonentsRowState{{}, ESlotType::Destination, std::nullopt, std::nullopt}));
  row.FromJson(Parse(LR"({"SelectedPageNumber":2,"Pages":[]})"));
  EXPECT_EQ(row.SelectedPageNumber, 2u);
  // An empty list is a set value, different from the unset Pages of the reading before.
  EXPECT_EQ(row.Pages, std::vector<Km5xxPageInfo>());
  // 3000000000 is above 2147483647, the largest signed 32-bit number, and reads as 0, while -2
  // fits and is kept. The bare 7 becomes a default page and the pages after it are still read, so
  // four elements give four pages.
  row.FromJson(Parse(LR"({"Pages":[{"Number":3000000000,"Name":"a"},{"Number":-2},7,{"Name":"c"}]})"));
  EXPECT_EQ(row.Pages, (std::vector<Km5xxPageInfo>{{{}, 0, L"a"}, {{}, -2, L""}, {}, {{}, 0, L"c"}}));
  EXPECT_EQ(Written(row), LR"({"Pages":[{"Name":"a","Number":0},{"Name":"","Number":-2},{"Name":"","Number":0},)"
                          LR"({"Name":"c","Number":0}],"SlotType":"Source"})");

  // A list of rows ends at one that is not an object.
  std::vector<CommutatorAbonentsRowState> rows;
  // The read returns false but leaves the row before the bad element in the vector, so a caller
  // that ignores the result works with a shortened list.
  EXPECT_FALSE(JSON::ListCodec<CommutatorAbonentsRowState>().Read(Parse(LR"([{},"x",{}])"), rows));
  EXPECT_EQ(rows.size(), 1u);

  CommutatorAbonentSlotState slot;
  // RemovedSlot is the text "5", not a number. It is not converted, so the member stays unset and
  // is not written.
  slot.FromJson(Parse(LR"({"AbonentId":"a","NewSlot":4,"RemovedSlot":"5"})"));
  EXPECT_EQ(Written(slot), LR"({"AbonentId":"a","NewSlot":4,"SlotType":"Source"})");

  TappedAbonentState tapped;
  tapped.FromJson(Parse(LR"({"IcomState":"Tap","OutGain":0.5})"));
  EXPECT_EQ(Written(tapped), LR"({"IcomState":"Tap","OutGain":0.5})");
}

TEST(ConversationRecordsTest, DefaultRecordText) {
  ConversationInfo conversation;
  conversation.DoShowCallStateIndicator = false;  // written as true all the same
  // PageSlot, TelHybridState, GroupParticipantsInfos and other optional members have no key until
  // they hold a value, whereas SipNumbers is written even as an empty list. A new member that is
  // written by default has to be added to this text.
  EXPECT_EQ(Written(conversation),
            LR"({"ActiveConnectionIndicationEnabled":true,"CanEnterExtensionNumber":false,)"
            LR"("ConnectionAutoMuteEnabled":false,"ConnectionId":"","DoShowCallStateIndicator":true,)"
            LR"("DoShowLastActiveAbonentInGroup":false,"DynamicConnectionCreatorId":"",)"
            LR"("GroupVisualRepresentationType":"None","InGain":1.0,"IncomingCallIndicationEnabled":true,)"
            LR"("IsDynamicConnection":false,"IsPartnerIgnoringConnection":false,"IsSelfIgnoringConnection":false,)"
            LR"("MissedCallIndicationEnabled":true,"OutGain":1.0,"PartnerAutoMuteState":false,"PartnerEnabled":false,)"
            LR"("PartnerInfo":)" + kDefaultAbonent + LR"(,"PartnerIntercomState":)" + kDefaultState +
                LR"(,"PartnerSignalDependentStateIndication":false,"PartnerState":"Off",)"
                LR"("PartnerStatus":"NetDisconnected","SelfAutoMuteState":false,"SelfCallState":"Initial",)"
                LR"("SelfIntercomState":)" + kDefaultState + LR"(,"SelfState":"Off","SipNumbers":[]})");
}

// ToJson writes the abilities as SelfSpecialAbilities, while FromJson looks for SpecialAbilities,
// so a record's own text does not carry them back. Code that copies a conversation through JSON
// has to reckon with that.
TEST(ConversationRecordsTest, SpecialAbilitiesAreWrittenAndReadUnderDifferentKeys) {
  ConversationInfo conversation;
  conversation.SpecialAbilities[0] = {EConnectionSpecialAbility::HangUp, EConnectionSpecialAbility::EditInGain};
  JSON::Value json;
  conversation.ToJson(json);
  // HangUp was inserted first but EditInGain is written first, since each side is a set and comes
  // out in its own order. The second, empty set is written as a list holding one empty text.
  EXPECT_EQ(json.GetMember(L"SelfSpecialAbilities").ToString(), LR"([["EditInGain","HangUp"],[""]])");
  EXPECT_EQ(json.FindMember(L"SpecialAbilities"), nullptr);

  // Read back into a fresh record, nothing arrives; a record that holds abilities keeps them.
  ConversationInfo back;
  ASSERT_TRUE(back.FromJson(json));
  EXPECT_EQ(back.SpecialAbilities, SpecialAbilitySets());
  // This record held two abilities before the reading and the text has no SpecialAbilities key, so
  // both stay; an absent key does not clear them.
  ASSERT_TRUE(conversation.FromJson(json));
  EXPECT_EQ(conversation.SpecialAbilities[0].size(), 2u);

  // Under the key the reader knows, the sets are replaced: HangUp and EditInGain disappear from
  // the first. "x" leaves the second set empty, and the third element, ["HangUp"], does not move
  // up into its place.
  json[L"SpecialAbilities"] = Parse(LR"([["OnAir","Fly",""],"x",["HangUp"]])");
  ASSERT_TRUE(conversation.FromJson(json));
  EXPECT_EQ(conversation.SpecialAbilities[0],
            (std::set{EConnectionSpecialAbility::None, EConnectionSpecialAbility::OnAir}));
  EXPECT_TRUE(conversation.SpecialAbilities[1].empty());
}

TEST(ConversationRecordsTest, Reading) {
  // Peers that send only the single texts: both sides under OffListenDialog, as far as it allows.
  ConversationInfo legacy;
  // SelfIntercomState is present but empty and PartnerIntercomState is absent, and in both cases
  // the single text supplies the connect state. The filled-in records use Cycle, not the usual
  // default Classic.
  ASSERT_TRUE(legacy.FromJson(Parse(LR"({"SelfState":"Speak","PartnerState":"Listen","SelfIntercomState":{}})")));
  EXPECT_EQ(legacy.SelfIntercomState.OperationMode, EOperationMode::OffListenDialog);
  EXPECT_EQ(legacy.SelfIntercomState.StateControlMode, EStateControlMode::Cycle);
  EXPECT_EQ(legacy.SelfIntercomState.ConnectState, EIntercomState::Off);  // the mode offers no Speak
  EXPECT_EQ(legacy.PartnerIntercomState.ConnectState, EIntercomState::Listen);

  struct Case {
    const wchar_t* text;
    std::optional<EOnAirState> hybrid;
  };
  // Four outcomes for one optional member: a known name is taken, an unknown name gives OnAir, a
  // value that is no text gives OffAir, and an absent key leaves it unset.
  for (const Case& c : {Case{LR"({"TelHybridState":"OnAir"})", EOnAirState::OnAir},
                        Case{LR"({"TelHybridState":1})", EOnAirState::OffAir},
                        Case{LR"({"TelHybridState":"x"})", EOnAirState::OnAir}, Case{L"{}", std::nullopt}}) {
    ConversationInfo read;
    ASSERT_TRUE(read.FromJson(Parse(c.text))) << c.text;
    EXPECT_EQ(read.TelHybridState, c.hybrid) << c.text;
  }

  // A slot without its numbers stops the reading there.
  ConversationInfo stopped;
  // A failed reading is not rolled back. InGain and the slot's kind are already stored when it
  // stops, and ConnectionId, read later, stays empty although the text has it.
  EXPECT_FALSE(stopped.FromJson(Parse(LR"({"InGain":0.5,"PageSlot":{"SlotType":"Slot"},"ConnectionId":"c"})")));
  EXPECT_EQ(stopped.InGain, 0.5f);
  EXPECT_EQ(stopped.PageSlot, (SlotAssignment{ESlotKind::Slot, {}}));
  EXPECT_EQ(stopped.ConnectionId, L"");

  // Participants: the first of an id is kept, elements without a text id and an object skipped.
  ConversationInfo group;
  // Of these six elements two remain. The second "b" does not overwrite the first, 3 is no text
  // id, "c" has an array for its Info, and "d" has none.
  ASSERT_TRUE(group.FromJson(Parse(LR"({"GroupParticipantsInfos":[
      {"Id":"b","Info":{"DisplayName":"first","IcomState":{},"InGain":0.5}},
      {"Id":"a","Info":{"DeviceType":"KM520","IcomState":{"OperationMode":"Any","ConnectState":"Tap"}}},
      {"Id":"b","Info":{"DisplayName":"second","IcomState":{}}},
      {"Id":3,"Info":{"IcomState":{}}},{"Id":"c","Info":[]},{"Id":"d"}]})")));
  ASSERT_TRUE(group.GroupParticipantsInfos.has_value());
  ASSERT_EQ(group.GroupParticipantsInfos->size(), 2u);
  EXPECT_EQ(group.GroupParticipantsInfos->at(L"b").DisplayName, L"first");
  EXPECT_EQ(group.GroupParticipantsInfos->at(L"a").DeviceType, DeviceType::KM520);
  EXPECT_EQ(group.GroupParticipantsInfos->at(L"a").IcomState.ConnectState, EIntercomState::Tap);
  const std::wstring text = Written(group);
  // "b" came first in the received list, yet "a" is written first: the participants are held in a
  // map by id, so the order in which they arrived is not preserved.
  EXPECT_NE(text.find(LR"("GroupParticipantsInfos":[{"Id":"a","Info":{"DeviceType":"KM520","DisplayName":"",)"),
            std::wstring::npos)
      << text;
  ConversationInfo back;
  ASSERT_TRUE(back.FromJson(Parse(text)));
  EXPECT_EQ(back, group);

  // What a reader cannot take throws the JSON library's error.
  for (const wchar_t* unreadable : {L"5", LR"({"PartnerInfo":"p"})", LR"({"GroupParticipantsInfos":{}})",
                              LR"({"GroupParticipantsInfos":[1]})",
                              LR"({"GroupParticipantsInfos":[{"Id":"a","Info":{"Id":"a"}}]})"}) {
    ConversationInfo read;
    EXPECT_THROW((void)read.FromJson(Parse(unreadable)), JSON::Exception) << unreadable;
  }
}

// Fills members with values other than their defaults, so that one lost in writing or reading
// makes the records differ. Special abilities are left out because they do not come back under the
// key they are written with.
TEST(ConversationRecordsTest, FilledRecordRoundTrips) {
  ConversationInfo filled;
  filled.ConnectionId = L"c1";
  filled.PartnerInfo.Ref.Id = L"p";
  filled.PartnerInfo.SipStatus = ESipAbonentState::Online;
  // The reader checks the connect state against the operation mode, so Any is needed for Dialog to
  // come back unchanged.
  filled.SelfIntercomState.OperationMode = EOperationMode::Any;
  filled.SelfIntercomState.ConnectState = EIntercomState::Dialog;
  filled.PartnerStatus = ENetworkState::NetConnected;
  // The kind has to be Slot here, since the numbers of another kind are written but not read back.
  filled.PageSlot = SlotAssignment{ESlotKind::Slot, {2, 5}};
  filled.InGain = 0.25f;
  filled.SelfCallState = ECallState::Dialog;
  filled.SipNumbers = {{{}, L"100", true}};
  filled.SipAbonent = SipAbonentInfo{{}, L"d", L"a", L"t", ESipAbonentState::Online};
  filled.TelHybridState = EOnAirState::OnAir;
  filled.IncomingConnectionIndication = EIncomingConnectionIndication::Off;
  filled.GroupVisualRepresentationType = EGroupVisualRepresentationType::Group;
  filled.LastCalledNumber = SipCalledNumberInfo{{}, L"200", L"d", L"a"};
  filled.DynamicConnectionCreatorId = L"creator";
  filled.MissedCallIndicationEnabled = false;
  filled.GroupParticipantsInfos = GroupParticipantMap{{L"x", GroupParticipantInfo{}}};
  ConversationInfo back;
  ASSERT_TRUE(back.FromJson(Parse(Written(filled))));
  EXPECT_EQ(back, filled);
  // Compares the texts as well, which would also show a difference in the written form that the
  // records' equality does not cover.
  EXPECT_EQ(Written(back), Written(filled));
}

}  // namespace
