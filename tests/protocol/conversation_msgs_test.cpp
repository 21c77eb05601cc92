// The conversation and partner messages: each received text and what the message then writes,
// and the four texts they fail with.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "protocol/messages/conversation/conversation_msgs.h"
#include "support/message_text.h"

namespace {

using namespace Network::Quorvel;
using test_support::Parse;
using test_support::Text;

TEST(ConversationMsgsTest, ReceivedAndWrittenAgain) {
  // Broken list elements are treated differently by each message. DeletedConversations and
  // QueriedAbonents turn a non-object such as 5 or "x" into a default entry, while
  // off-partners-request drops both 1 and the empty object and keeps one entry of three. A
  // PartnerInfos member that is no array is read as an empty list there. QueriedAbonents is
  // optional: when absent it is not written at all, whereas the other lists are written as [].
  test_support::ExpectRereads({
      {LR"({"msg":"req-conversations-list","msg_id":1,"Abonent":{"Id":"a"}})",
       LR"({"Abonent":{"Id":"a","Type":"Abonent"},"msg":"req-conversations-list","msg_id":1})"},
      {LR"({"msg":"conversations-list","msg_id":2})",
       LR"({"Abonent":{"Id":"","Type":"Abonent"},"Conversations":[],"msg":"conversations-list","msg_id":2})"},
      // A conversation whose partner is no object makes the message unreadable.
      {LR"({"msg":"conversations-list","msg_id":2,"Conversations":[{"PartnerInfo":1}]})", L"unreadable"},
      {LR"({"msg":"conversations-list-update","msg_id":3,"DeletedConversations":[{"Id":"d"},5]})",
       LR"({"Abonent":{"Id":"","Type":"Abonent"},"Conversations":[],"DeletedConversations":[{"Id":"d","Type":"Abonent"},)"
       LR"({"Id":"","Type":"Abonent"}],"msg":"conversations-list-update","msg_id":3})"},
      {LR"({"msg":"aggr-partner-info-list","msg_id":4})", LR"({"PartnerInfos":[],"msg":"aggr-partner-info-list","msg_id":4})"},
      {LR"({"msg":"aggr-partner-info-list","msg_id":4,"PartnerInfos":[{"Self":{"Id":"s"},"PartnerAggrState":"Tap"},[]]})",
       LR"({"PartnerInfos":[{"PartnerAggrNetStatus":"NetDisconnected","PartnerAggrState":"Tap",)"
       LR"("Self":{"Id":"s","Type":"Abonent"}},{"PartnerAggrNetStatus":"NetDisconnected","PartnerAggrState":"Off",)"
       LR"("Self":{"Id":"","Type":"Abonent"}}],"msg":"aggr-partner-info-list","msg_id":4})"},
      {LR"({"msg":"aggr-partner-info-list","msg_id":4,"PartnerInfos":[{"PartnerAggrNetStatus":1}]})", L"unreadable"},
      {LR"({"msg":"req-aggr-partner-info-list","msg_id":5})", LR"({"msg":"req-aggr-partner-info-list","msg_id":5})"},
      {LR"({"msg":"req-aggr-partner-info-list","msg_id":5,"QueriedAbonents":[{"Id":"q"},"x"]})",
       LR"({"QueriedAbonents":[{"Id":"q","Type":"Abonent"},{"Id":"","Type":"Abonent"}],)"
       LR"("msg":"req-aggr-partner-info-list","msg_id":5})"},
      {LR"({"msg":"off-partner-request","msg_id":6,"ConnectionId":"c","PartnerRef":{"Id":"p"},"SelfRef":{"Id":"s"}})",
       LR"({"ConnectionId":"c","PartnerRef":{"Id":"p","Type":"Abonent"},"SelfRef":{"Id":"s","Type":"Abonent"},)"
       LR"("msg":"off-partner-request","msg_id":6})"},
      {LR"({"msg":"off-partners-request","msg_id":7,"PartnerInfos":"p"})",
       LR"({"PartnerInfos":[],"SelfRef":{"Id":"","Type":"Abonent"},"msg":"off-partners-request","msg_id":7})"},
      {LR"({"msg":"off-partners-request","msg_id":7,"PartnerInfos":[{"ConnectionId":"c"},1,{}]})",
       LR"({"PartnerInfos":[{"ConnectionId":"c","PartnerRef":{"Id":"","Type":"Abonent"}}],)"
       LR"("SelfRef":{"Id":"","Type":"Abonent"},"msg":"off-partners-request","msg_id":7})"},
  });
}

TEST(ConversationMsgsTest, ListsThatAreNoArraysFailWithTheirText) {
  struct Case {
    const wchar_t* received;
    const wchar_t* error;
  };
  // A bad Conversations member fails with the conversations-list text even inside the update
  // message. The second case supplies a valid empty Conversations, so that DeletedConversations is
  // the member at fault and the update's own text appears.
  const Case cases[] = {
      {LR"({"msg":"conversations-list-update","msg_id":1,"Conversations":{}})", L"wrong 'conversations-list' message!"},
      {LR"({"msg":"conversations-list-update","msg_id":1,"Conversations":[],"DeletedConversations":3})",
       L"wrong 'conversations-list-update' message!"},
      {LR"({"msg":"aggr-partner-info-list","msg_id":1,"PartnerInfos":"x"})", L"wrong 'aggr-partner-info-list' message!"},
      {LR"({"msg":"req-aggr-partner-info-list","msg_id":1,"QueriedAbonents":{}})",
       L"JsonMsgReqAggrPartnerInfoList::Deserialize() error"},
  };
  for (const Case& c : cases) {
    const JSON::Value json = Parse(c.received);
    // The factory chooses the message class from the msg name, as the test needs the object itself
    // to get at the error text.
    const auto message = Network::Quorvel::JsonMsgFactory().Create(json.GetMember(L"msg").GetWString());
    ASSERT_NE(message, nullptr) << c.received;
    const ErrInfo read = message->Deserialize(json);
    EXPECT_EQ(read.GetErrorText(), c.error) << c.received;
    read.MarkHandled();
    // The same text through the ordinary receive path gives no message at all, so a half-read list
    // never reaches a handler.
    EXPECT_EQ(test_support::Receive(c.received), nullptr) << c.received;
  }
}

TEST(ConversationMsgsTest, ListsAreSharedAndAlwaysThereOnceRead) {
  JsonMsgConversationsListUpdate update;
  // Before the first read the list pointer is null, and writing must cope with that by putting out
  // [].
  EXPECT_EQ(update.Conversations, nullptr);
  // The id is taken from the object because a newly made message already carries one that the test
  // cannot know in advance.
  EXPECT_EQ(Text(update), L"{\"Abonent\":{\"Id\":\"\",\"Type\":\"Abonent\"},\"Conversations\":[],"
                          L"\"DeletedConversations\":[],\"msg\":\"conversations-list-update\",\"msg_id\":" +
                              std::to_wstring(update.GetMsgId()) + L"}");
  // Deserialize accepts the text without a msg member; the name matters for choosing the class,
  // not for reading into an existing object.
  ASSERT_TRUE(update.Deserialize(Parse(LR"({"msg_id":1,"Conversations":[{"ConnectionId":"c"}]})")).IsOk());
  ASSERT_NE(update.Conversations, nullptr);
  // DeletedConversations was absent from the text but is an empty list and not null, so code that
  // runs after a successful read can use it without a null check.
  ASSERT_NE(update.DeletedConversations, nullptr);
  EXPECT_TRUE(update.DeletedConversations->empty());
  ASSERT_EQ(update.Conversations->size(), 1u);
  EXPECT_EQ(update.Conversations->front().ConnectionId, L"c");

  // Takes a share of the current list. The second read must install a new list instead of clearing
  // this one in place, otherwise a holder on the side would see its entry vanish.
  const std::shared_ptr<ConversationList> held = update.Conversations;
  ASSERT_TRUE(update.Deserialize(Parse(LR"({"msg_id":2})")).IsOk());
  EXPECT_EQ(held->size(), 1u) << "a holder keeps the list it took";
  EXPECT_TRUE(update.Conversations->empty());
}

}  // namespace
