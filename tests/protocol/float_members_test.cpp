// A number beyond the range of a 32-bit float member reads as a value of another type would:
// an optional member stays unset, a member with a default takes it; none is written as the
// `null` that JSON gives an infinity.

#include <gtest/gtest.h>

#include <memory>

#include "protocol/messages/conversation/conversation_msgs.h"
#include "support/message_text.h"

namespace {

TEST(FloatMembersTest, NumbersBeyondAFloatReadAsWrongTypedValues) {
  test_support::ExpectRereads({
      {LR"({"msg":"statistics","msg_id":1,"AvgRtpBufferFullness":1e300})", LR"({"msg":"statistics","msg_id":1})"},
      {LR"({"msg":"statistics","msg_id":1,"AvgRtpBufferFullness":-1e300})", LR"({"msg":"statistics","msg_id":1})"},
      // Within a double, beyond a float; the largest float still reads.
      {LR"({"msg":"statistics","msg_id":1,"AvgRtpBufferFullness":3.5e38})", LR"({"msg":"statistics","msg_id":1})"},
      {LR"({"msg":"statistics","msg_id":1,"AvgRtpBufferFullness":-3.4028234663852886e38})",
       LR"({"AvgRtpBufferFullness":-3.4028234663852886e38,"msg":"statistics","msg_id":1})"},
      {LR"({"msg":"intercom-gui-action","msg_id":2,"AbonentInGain":1e300,"AbonentOutGain":-1e39})",
       LR"({"Abonent":{"Id":"","Type":"Abonent"},"ConnectionId":"","Partner":{"Id":"","Type":"Abonent"},)"
       LR"("msg":"intercom-gui-action","msg_id":2})"},
      {LR"({"msg":"commutator-action","msg_id":3,"TappedAbonentInfo":{"Ref":{"Id":"t"},"State":{"OutGain":1e300}}})",
       LR"({"TappedAbonentInfo":{"Ref":{"Id":"t","Type":"Abonent"},"State":{"IcomState":"Off","OutGain":0.0}},)"
       LR"("msg":"commutator-action","msg_id":3})"},
  });

  // A conversation's gains and a participant's take their defaults, 1 and 0.
  const std::unique_ptr<Network::JsonMsg> read = test_support::Receive(
      LR"({"msg":"conversations-list","msg_id":4,"Conversations":[{"InGain":1e300,"OutGain":-4e38,)"
      LR"("GroupParticipantsInfos":[{"Id":"p","Info":{"IcomState":{},"InGain":-1e300,"OutGain":1e39}}]}]})");
  ASSERT_NE(read, nullptr);
  const auto& conversations = *dynamic_cast<const Network::Quorvel::JsonMsgConversationsList&>(*read).Conversations;
  ASSERT_EQ(conversations.size(), 1u);
  EXPECT_EQ(conversations[0].InGain, 1.0f);
  EXPECT_EQ(conversations[0].OutGain, 1.0f);
  const auto& participant = conversations[0].GroupParticipantsInfos->at(L"p");
  EXPECT_EQ(participant.InGain, 0.0f);
  EXPECT_EQ(participant.OutGain, 0.0f);
}

}  // namespace
