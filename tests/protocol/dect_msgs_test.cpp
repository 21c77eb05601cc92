// The DECT messages as a server receives and sends them: each received text and what the message
// then writes.

#include <gtest/gtest.h>

#include <string>

#include "protocol/messages/dect/dect_msgs.h"
#include "support/message_text.h"

namespace {

using namespace Network::Quorvel;

// The written text shows every member with a default in place of what could not be read, so the
// second text of a pair reveals how each bad member was treated. Numbers are held to their type's
// range: button-number is signed, so -1 passes but 3000000000 becomes 0, while action is unsigned,
// so 4294967295 passes but -1 becomes 0. A number sent as text, such as "7", also reads as 0.
TEST(DectMsgsTest, ReceivedAndWrittenAgain) {
  // Expected texts need their keys in alphabetical order, whatever the order received. A member
  // the message does not know is dropped, as AbonentId is from delete-all-registration, and an
  // object where a list belongs reads as an empty list. Of the three partner entries sent, only
  // the first is written again, with its missing Type filled in as Abonent.
  test_support::ExpectRereads({
      // An absent or unknown mode reads Roaming.
      {LR"({"msg":"dect-registration-mode-change","msg_id":1,"dect-number":-3})",
       LR"({"dect-number":-3,"dect-registration-mode":"Roaming","msg":"dect-registration-mode-change","msg_id":1})"},
      {LR"({"msg":"dect-registration-mode-change","msg_id":1,"dect-registration-mode":"Direct","dect-number":"7"})",
       LR"({"dect-number":0,"dect-registration-mode":"Direct","msg":"dect-registration-mode-change","msg_id":1})"},
      {LR"({"msg":"dect-unit-call-state","msg_id":2,"dect-unit-id":"u","button-number":-1,"action":4294967295})",
       LR"({"action":4294967295,"button-number":-1,"dect-unit-id":"u","msg":"dect-unit-call-state","msg_id":2})"},
      {LR"({"msg":"dect-unit-call-state","msg_id":2,"button-number":3000000000,"action":-1})",
       LR"({"action":0,"button-number":0,"dect-unit-id":"","msg":"dect-unit-call-state","msg_id":2})"},
      {LR"({"msg":"delete-all-registration","msg_id":3,"AbonentId":"a"})",
       LR"({"msg":"delete-all-registration","msg_id":3})"},
      {LR"({"msg":"delete-registration-by-id","msg_id":4,"AbonentId":"a"})",
       LR"({"AbonentId":"a","msg":"delete-registration-by-id","msg_id":4})"},
      {LR"({"msg":"dect-unit-presence","msg_id":5,"dect-unit-presences":{"dect-unit-id":"u"}})",
       LR"({"dect-unit-presences":[],"msg":"dect-unit-presence","msg_id":5})"},
      {LR"({"msg":"dect-unit-presence","msg_id":5,"dect-unit-presences":[{"dect-unit-type":"KM506M",)"
       LR"("dect-unit-id":"u","channel-num":2}]})",
       LR"({"dect-unit-presences":[{"channel-num":2,"dect-unit-id":"u","dect-unit-type":"KM506M"}],)"
       LR"("msg":"dect-unit-presence","msg_id":5})"},
      {LR"({"msg":"dect-unregistration","msg_id":6,"Infos":[{"UnitId":"u","ChannelNum":1}]})",
       LR"({"Infos":[{"ChannelNum":1,"UnitId":"u"}],"msg":"dect-unregistration","msg_id":6})"},
      {LR"({"msg":"dect-abonent-own-name","msg_id":7,"DectUnitId":"u","DectAbonentName":"Anna"})",
       LR"({"DectAbonentName":"Anna","DectUnitId":"u","msg":"dect-abonent-own-name","msg_id":7})"},
      // An empty roaming object reads every threshold as 0.
      {LR"({"msg":"dect-abonent-roaming-parameters","msg_id":8,"DectRoamingParam":{}})",
       LR"({"DectRoamingParam":{"AcrcThrForReconnect":0,"AcrcThrForSearch":0,"CtrlOfThreshold":0,"CtrlOptions":0,)"
       LR"("RssiForConnect":0,"RssiForTimeSlot":0,"RssiMinForSearch":0,"RssiThrTxPowerOn":0,)"
       LR"("RssiValDiffForConnect":0,"ThrNonSyncForReconnect":0,"ThrNonSyncForSearch":0,"ThrUnackForReconnect":0,)"
       LR"("ThrUnackForSearch":0,"TimeoutAfterFailure":0,"TimeoutAfterSuccess":0,"XcrcThrForReconnect":0,)"
       LR"("XcrcThrForSearch":0,"ZThrForSearch":0},"DectUnitId":"","msg":"dect-abonent-roaming-parameters","msg_id":8})"},
      // Partner entries start from the defaults; the list ends at an abonent that is no object.
      {LR"({"msg":"dect-partner-info-list","msg_id":9,"DectUnitId":"u","PartnerInfos":[)"
       LR"({"PartnerInfo":{"Ref":{"Id":"p"},"Name":"P"},"NetworkState":"NetConnected"},)"
       LR"({"PartnerInfo":[]},{"NetworkState":"NetConnected"}]})",
       LR"({"DectUnitId":"u","PartnerInfos":[{"NetworkState":"NetConnected","PartnerInfo":{"Caps":"WithoutControl",)"
       LR"("CellType":"Regular","DevType":"None","Name":"P","Ref":{"Id":"p","Type":"Abonent"}},)"
       LR"("PartnerIntercomState":{"ConnectState":"Off","DialogMode":"ListeningDialog","OperationMode":"ForcedOff",)"
       LR"("Role":"Default","SpeakControlMode":"Unavailable","StateControlMode":"Classic","TapMode":"TapAbonent",)"
       LR"("VoxMode":"ListenDialog"},"SelfIntercomState":{"ConnectState":"Off","DialogMode":"ListeningDialog",)"
       LR"("OperationMode":"ForcedOff","Role":"Default","SpeakControlMode":"Unavailable","StateControlMode":"Classic",)"
       LR"("TapMode":"TapAbonent","VoxMode":"ListenDialog"}}],"msg":"dect-partner-info-list","msg_id":9})"},
  });
}

// Covers the values a message is built with, which the pairs above cannot show because they begin
// with received text.
TEST(DectMsgsTest, ANewRegistrationModeChangeIsDirectAndAnAbsentRoamingRecordIsKept) {
  // Built without reading anything. The same message read from a text without a mode gives
  // Roaming, so the reader replaces this starting value and does not keep it.
  const JsonMsgDectRegistrationMode fresh;
  EXPECT_NE(test_support::Text(fresh).find(L"\"dect-registration-mode\":\"Direct\""), std::wstring::npos);

  JsonMsgDectAbonentRoamingParam roaming;
  // The text has no "DectRoamingParam" key, which is different from an empty object under that
  // key: the empty object sets the thresholds to 0, while the missing key leaves the record as
  // constructed. The reading must succeed first, or the comparisons below would prove nothing.
  ASSERT_TRUE(roaming.Deserialize(test_support::Parse(LR"({"msg_id":1})")).IsOk());
  EXPECT_EQ(roaming.DectRoamingParam, QuorvelCommon::DectRoamingParam());
  // A fixed non-zero value shows that the record was not zeroed: comparing with a new record alone
  // would also pass if its defaults were all 0.
  EXPECT_EQ(roaming.DectRoamingParam.RssiThrTxPowerOn, 96);
}

}  // namespace
