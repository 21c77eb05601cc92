// The SIP messages as a server receives and sends them: each received text and what the message
// then writes.

#include <gtest/gtest.h>

#include "protocol/messages/sip/sip_msgs.h"
#include "support/message_text.h"

namespace {

using namespace Network::Quorvel;
using test_support::Parse;

// The written form of a default reference, with empty Id and type "Abonent". Comparing with it
// shows that a reference was reset.
const wchar_t* const kCleared = LR"({"Id":"","Type":"Abonent"})";

// Reading tolerates much, so the second text often differs from the first: absent members appear
// with their defaults, 1 becomes true, and the state received as "Air" is sent as "OnAir". A list
// that is absent or of the wrong kind becomes empty, and one with an unsuitable element keeps what
// came before it, without the message being refused.
TEST(SipMsgsTest, ReceivedAndWrittenAgain) {
  // Each entry pairs a received text with the text written afterwards, or with "unreadable" where
  // the message is refused. Refusal follows from a missing "msg_id", a ConnectionId that is a
  // number or a SessionInfo that is not an object. A reference of the wrong kind, such as
  // AskingAbonent as 5, is read as a default one instead.
  test_support::ExpectRereads({
      {LR"({"msg":"make-sip-call","msg_id":1})",
       LR"({"DestSipAddr":"","QorAbonent":{"Id":"","Type":"Abonent"},"msg":"make-sip-call","msg_id":1})"},
      {LR"({"msg":"req-make-sip-call","msg_id":2,"QorAbonent":{"Id":"q","Type":"Group"},"DestSipAddr":"sip:a",)"
       LR"("AskingAbonent":{"Id":"a"},"ConnectionId":"c"})",
       LR"({"AskingAbonent":{"Id":"a","Type":"Abonent"},"ConnectionId":"c","DestSipAddr":"sip:a",)"
       LR"("QorAbonent":{"Id":"q","Type":"Group"},"msg":"req-make-sip-call","msg_id":2})"},
      {LR"({"msg":"req-make-sip-call","msg_id":2,"ConnectionId":7})", L"unreadable"},
      {LR"({"msg":"sip-error","msg_id":3,"code":4,"txt":"busy","QorAbonent":{"Id":"q"},"SipError":-5})",
       LR"({"QorAbonent":{"Id":"q","Type":"Abonent"},"SipError":-5,"code":4,"msg":"sip-error","msg_id":3,"txt":"busy"})"},
      {LR"({"msg":"sip-error","msg_id":3,"SipError":486})", L"unreadable"},  // the error's own members
      {LR"({"msg":"sip-hybrid-on-air-state","msg_id":4})",
       LR"({"HybridOnAirState":"OffAir","QorAbonent":{"Id":"","Type":"Abonent"},"msg":"sip-hybrid-on-air-state",)"
       LR"("msg_id":4})"},
      {LR"({"msg":"sip-hybrid-on-air-state","msg_id":4,"HybridOnAirState":"Air"})",
       LR"({"HybridOnAirState":"OnAir","QorAbonent":{"Id":"","Type":"Abonent"},"msg":"sip-hybrid-on-air-state",)"
       LR"("msg_id":4})"},
      {LR"({"msg":"sip-status-list","msg_id":5})", LR"({"Abonents":[],"msg":"sip-status-list","msg_id":5})"},
      {LR"({"msg":"sip-status-list","msg_id":5,"Abonents":"x"})", LR"({"Abonents":[],"msg":"sip-status-list","msg_id":5})"},
      {LR"({"msg":"sip-status-list","msg_id":5,"Abonents":[{"SipStatus":"Online"},3,{}]})",
       LR"({"Abonents":[{"Self":{"Id":"","Type":"Abonent"},"SelfIndex":-1,"SipStatus":"Online"}],)"
       LR"("msg":"sip-status-list","msg_id":5})"},
      {LR"({"msg":"sip-session-info-list","msg_id":6,"Abonents":[{"Self":{"Id":"s"}},[]]})",
       LR"({"Abonents":[{"LastAbonentStatus":{"AbonentId":"","Active":false,"EndTime":"","ErrorStr":"",)"
       LR"("StartTime":"","Status":"Disabled"},"LastAccountStatus":{"AccountId":-1,"AccountUri":"",)"
       LR"("Configured":false,"LastReason":"","RegStatus":""},"LastCallStatus":{"AccountId":-1,"CallId":-1,)"
       LR"("CallState":"NONE","CallerId":"","Direction":"","DisplayName":"","RemoteUri":""},)"
       LR"("Self":{"Id":"s","Type":"Abonent"}}],"msg":"sip-session-info-list","msg_id":6})"},
      {LR"({"msg":"abonent-sip-session-info","msg_id":7,"SessionInfo":5})", L"unreadable"},
      {LR"({"msg":"sip-ari-connection","msg_id":8,"connected":1})",
       LR"({"connected":true,"msg":"sip-ari-connection","msg_id":8})"},
      {LR"({"msg":"send-dtmf-req","msg_id":9,"DTMF":"12#"})",
       LR"({"DTMF":"12#","QorAbonent":{"Id":"","Type":"Abonent"},"msg":"send-dtmf-req","msg_id":9})"},
      {LR"({"msg":"req-hangup-sip-calls","msg_id":10,"QorAbonent":{"Id":"q"},"AskingAbonent":5})",
       LR"({"AskingAbonent":{"Id":"","Type":"Abonent"},"QorAbonent":{"Id":"q","Type":"Abonent"},)"
       LR"("msg":"req-hangup-sip-calls","msg_id":10})"},
      {LR"({"msg":"sip-assistant-call","msg_id":11,"CalleeUri":"sip:b"})",
       LR"({"CalleeUri":"sip:b","QorAbonent":{"Id":"","Type":"Abonent"},"msg":"sip-assistant-call","msg_id":11})"},
      {LR"({"msg":"req-abonent-sip-session-info"})", L"unreadable"},  // no "msg_id"
  });
}

// What an absent member does depends on the message, so reusing a message object for a second read
// can carry old values over. The three cases below cover a reference that is kept, a session that
// is merged and a reference that is cleared.
TEST(SipMsgsTest, AbsentReferencesAndSessionsKeepWhatTheMessageHeld) {
  JsonMsgReqAbonentSipSessionInfo request;
  request.Abonent.Id = L"held";
  // Deserialize can be called without "msg" in the text; "msg_id" is enough for it to succeed.
  ASSERT_TRUE(request.Deserialize(Parse(LR"({"msg_id":1})")).IsOk());
  EXPECT_EQ(request.Abonent.Id, L"held");

  JsonMsgAbonentSipSessionInfo session;
  // 9 differs from the default of -1, so the last check of this case can tell a kept status from a
  // reset one.
  session.SessionInfo.LastCallStatus.CallId = 9;
  ASSERT_TRUE(session.Deserialize(Parse(LR"({"msg_id":1,"SessionInfo":{"Self":{"Id":"s"}}})")).IsOk());
  EXPECT_EQ(session.SessionInfo.Self.Id, L"s");
  // The session is merged member by member: "Self" was present and is replaced, while the absent
  // call status keeps its earlier value.
  EXPECT_EQ(session.SessionInfo.LastCallStatus.CallId, 9);

  JsonMsgMakeSipCall call;
  call.QorAbonent.Id = L"dropped";
  ASSERT_TRUE(call.Deserialize(Parse(LR"({"msg_id":1})")).IsOk());
  // In contrast to the first request, this message resets its reference when "QorAbonent" is
  // absent, so the earlier Id does not remain.
  EXPECT_EQ(test_support::Written(call.QorAbonent), kCleared);
}

}  // namespace
