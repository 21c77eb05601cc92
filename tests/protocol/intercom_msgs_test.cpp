// The intercom connection, GUI action and commutator messages: each received text and what the
// message then writes, and the reading rules of the GUI action record.

#include <gtest/gtest.h>

#include <string>

#include "protocol/messages/intercom/intercom_msgs.h"
#include "support/message_text.h"

namespace {

using namespace Network::Quorvel;
using test_support::Parse;
using test_support::Text;

// Each pair is a received text and the text the message then writes; L"unreadable" stands where no
// message comes out. Written keys are sorted with capitals before small letters, so "msg" follows
// "SelfSlot". A wrong value usually costs just its own member: ConnectionType "x" becomes
// PartnerConnection, SelfSlot -4 stays unset and is not written, and a RequesterId of 9 reads as
// an empty text. The GUI action is stricter, since a ConnectionId of 7 makes the whole message
// unreadable.
TEST(IntercomMsgsTest, ReceivedAndWrittenAgain) {
  test_support::ExpectRereads({
      {LR"({"msg":"create-icom-connection","msg_id":1,"Self":{"Id":"s"},"Partner":{"Id":"p","Type":"Group"},)"
       LR"("ConnectionType":"GroupConnection","SelfSlot":4})",
       LR"({"ConnectionType":"GroupConnection","Partner":{"Id":"p","Type":"Group"},"Self":{"Id":"s","Type":"Abonent"},)"
       LR"("SelfSlot":4,"msg":"create-icom-connection","msg_id":1})"},
      {LR"({"msg":"create-icom-connection","msg_id":1,"ConnectionType":"x","SelfSlot":-4})",
       LR"({"ConnectionType":"PartnerConnection","Partner":{"Id":"","Type":"Abonent"},)"
       LR"("Self":{"Id":"","Type":"Abonent"},"msg":"create-icom-connection","msg_id":1})"},
      {LR"({"msg":"remove-icom-connection","msg_id":2,"ConnectionId":"c","RequesterId":9})",
       LR"({"ConnectionId":"c","RequesterId":"","msg":"remove-icom-connection","msg_id":2})"},
      {LR"({"msg":"intercom-gui-action","msg_id":3,"ConnectionId":"c","SelfCallState":"Ringing",)"
       LR"("AbonentInGain":0.5,"AbonentOutGain":"loud","SelfAutoMuteState":0,"Slot":{"SlotType":"Slot"}})",
       LR"({"Abonent":{"Id":"","Type":"Abonent"},"AbonentInGain":0.5,"ConnectionId":"c",)"
       LR"("Partner":{"Id":"","Type":"Abonent"},"SelfAutoMuteState":false,"SelfCallState":"Initial",)"
       LR"("Slot":{"SlotType":"Slot","Slots":[]},"msg":"intercom-gui-action","msg_id":3})"},
      {LR"({"msg":"intercom-gui-action","msg_id":3,"ConnectionId":7})", L"unreadable"},
      {LR"({"msg":"intercom-gui-action","msg_id":3,"SelfDialogMode":["TappingDialog"]})", L"unreadable"},
      // The list ends at an action that is not an object.
      {LR"({"msg":"intercom-gui-actions","msg_id":4,"Actions":[{"ConnectionId":"a","SelfState":"Tap"},)"
       LR"({"ConnectionId":2},"x",{}]})",
       LR"({"Actions":[{"Abonent":{"Id":"","Type":"Abonent"},"ConnectionId":"a","Partner":{"Id":"","Type":"Abonent"},)"
       LR"("SelfState":"Tap"},{"Abonent":{"Id":"","Type":"Abonent"},"ConnectionId":"",)"
       LR"("Partner":{"Id":"","Type":"Abonent"}}],"msg":"intercom-gui-actions","msg_id":4})"},
      {LR"({"msg":"intercom-gui-actions","msg_id":"x"})", L"unreadable"},
      {LR"({"msg":"commutator-action","msg_id":5})", LR"({"msg":"commutator-action","msg_id":5})"},
      {LR"({"msg":"commutator-action","msg_id":5,"ConnectedAbonents":7,"AbonentSlotStates":{},)"
       LR"("TappedAbonentInfo":{"Ref":{"Id":"t"}},"DisconnectedAbonents":[{"Source":{"Id":"a"},)"
       LR"("Destination":{"Id":"b"}},{"Source":{"Id":"c"}}],"BlockedAbonents":"x"})",
       LR"({"AbonentSlotStates":[],"BlockedAbonents":[],"ConnectedAbonents":{"Destination":{"Id":"","Type":"Abonent"},)"
       LR"("Source":{"Id":"","Type":"Abonent"}},"DisconnectedAbonents":[{"Destination":{"Id":"b","Type":"Abonent"},)"
       LR"("Source":{"Id":"a","Type":"Abonent"}}],"msg":"commutator-action","msg_id":5})"},
      {LR"({"msg":"commutator-action","msg_id":5,"ConnectedAbonents":{"Destination":{"Id":"d"}},)"
       LR"("TappedAbonentInfo":{"Ref":{"Id":"t"},"State":{"IcomState":"Listen","OutGain":0.5}},)"
       LR"("AbonentsRowStates":[{"SlotType":"Destination","Pages":[{"Number":1,"Name":"p"}]}]})",
       LR"({"AbonentsRowStates":[{"Pages":[{"Name":"p","Number":1}],"SlotType":"Destination"}],)"
       LR"("ConnectedAbonents":{"Destination":{"Id":"d","Type":"Abonent"},"Source":{"Id":"","Type":"Abonent"}},)"
       LR"("TappedAbonentInfo":{"Ref":{"Id":"t","Type":"Abonent"},"State":{"IcomState":"Listen","OutGain":0.5}},)"
       LR"("msg":"commutator-action","msg_id":5})"},
  });
}

// A message without msg_id is still read: it keeps the id it was constructed with and reports that
// none was received, even though the text carries an ack_msg_id.
TEST(IntercomMsgsTest, GuiActionsWithoutAnIdKeepTheirOwn) {
  JsonMsgIntercomGuiActions actions;
  // Taken before the reading, since Deserialize replaces the id when the text has one, as the
  // second reading shows with 77.
  const uint32_t id = actions.GetMsgId();
  ASSERT_TRUE(actions.Deserialize(Parse(LR"({"Actions":[{"ConnectionId":"c"}],"ack_msg_id":9})")).IsOk());
  EXPECT_EQ(actions.GetMsgId(), id);
  EXPECT_FALSE(actions.HasReceivedMsgId());
  ASSERT_EQ(actions.Actions.size(), 1u);
  // The same object is read a second time. Actions is a text here, which is no error but empties
  // the list, so the action from the first reading does not linger.
  ASSERT_TRUE(actions.Deserialize(Parse(LR"({"msg_id":77,"ack_msg_id":9,"Actions":"x"})")).IsOk());
  EXPECT_EQ(actions.GetMsgId(), 77u);
  EXPECT_TRUE(actions.HasReceivedMsgId());
  EXPECT_EQ(actions.GetAckMsgId(), 9u);
  EXPECT_TRUE(actions.Actions.empty());
}

// Deserialize reports an action it cannot read through the returned ErrInfo, while SetFromJson on
// the record itself lets the JSON library's exception through for an array.
TEST(IntercomMsgsTest, AGuiActionThatDoesNotReadFailsWithItsText) {
  JsonMsgIntercomGuiAction action;
  const ErrInfo read = action.Deserialize(Parse(LR"({"msg_id":1,"ConnectionId":7})"));
  EXPECT_EQ(read.GetErrorText(), L"Unexpected error during IntercomGuiAction::SetFromJson");
  // The failure is the expected result, so it is marked handled once its text has been compared.
  read.MarkHandled();

  // Absent states are kept; a gain held as a float is written exactly.
  IntercomGuiAction record;
  // The text below has no SelfState, so Speak can reach the written form just by surviving the
  // reading.
  record.SelfState = QuorvelCommon::EIntercomState::Speak;
  record.AbonentInGain = 0.5f;
  // 0.5 has an exact binary form, so widening the float for JSON adds no stray digits and the
  // written text can be compared literally.
  ASSERT_TRUE(record.SetFromJson(Parse(LR"({"ConnectionId":"c","AbonentInGain":0.5})")));
  EXPECT_EQ(record.SelfState, QuorvelCommon::EIntercomState::Speak);
  // Abonent and Partner are written with their defaults although nobody set them, whereas unset
  // optional members such as AbonentOutGain leave no key.
  EXPECT_EQ(test_support::Written(record),
            LR"({"Abonent":{"Id":"","Type":"Abonent"},"AbonentInGain":0.5,"ConnectionId":"c",)"
            LR"("Partner":{"Id":"","Type":"Abonent"},"SelfState":"Speak"})");
  EXPECT_THROW((void)record.SetFromJson(Parse(L"[]")), JSON::Exception);
}

}  // namespace
