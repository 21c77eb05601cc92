/*
 * Checks how the login, setup and connect messages read and write their members, above all the
 * numbered per-channel keys whose count travels as max-chans. The first tests use the device
 * record alone, through ReadDevice and DeviceText. Later ones send whole messages through the
 * factory, where the core part, the device record and the message's own keys are read in turn. The
 * last ones cover refused counts, the two factories and the masking of passwords in log text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/json_msg/json_msg.h"
#include "protocol/messages/device_specific_setup_data.h"
#include "protocol/messages/msg_factories.h"
#include "protocol/messages/product_msgs.h"
#include "support/json_text.h"
#include "support/message_text.h"
#include "support/peak_memory.h"

namespace {

using Network::JsonMsg;
using Network::Quorvel::DeviceSpecificSetupData;
using Network::Quorvel::JsonMsgLogin;
using Network::Quorvel::JsonMsgSetup;
using test_support::Parse;
using test_support::Receive;
using test_support::Text;

// The record read from an object; its result into `result`.
DeviceSpecificSetupData ReadDevice(std::wstring_view text, ErrInfo& result) {
  // The record is returned even when reading failed, holding whatever was read up to then, so
  // callers look at the result first.
  DeviceSpecificSetupData data;
  result = data.Deserialize(Parse(text));
  return data;
}

std::wstring DeviceText(const DeviceSpecificSetupData& data) {
  JSON::Value json;
  // The record adds its members to an object that already exists; making it here also lets an
  // empty record come out as {}.
  json.MakeObject();
  EXPECT_TRUE(data.Serialize(json).IsOk());
  return json.ToString();
}

TEST(DeviceSpecificSetupDataTest, WritesOnlySetMembersAndTheirCount) {
  EXPECT_EQ(DeviceText(DeviceSpecificSetupData()), L"{}");

  DeviceSpecificSetupData data;
  // The place in the list is the number in the key: the unset first entry writes no sip-dom-0, but
  // it still counts, so max-chans is 2.
  data.SipDom = {std::nullopt, L"a"};
  data.SipPwd = {L"b"};
  data.SipAssistNums = {std::vector<std::wstring>{}};
  // 9 has no name in this enumeration. The member is set, so its key is written, with an empty
  // text.
  data.RegistrationMode = static_cast<QuorvelCommon::EDectRegistrationMode>(9);
  // 0.1 is not exact in a float; widened to a double it shows as 0.10000000149011612.
  data.HeadsetMicGain = 0.1f;
  EXPECT_EQ(DeviceText(data), LR"({"headset-mic-gain":0.10000000149011612,"max-chans":2,"registration-mode":"",)"
                              LR"("sip-assist-nums-0":[],"sip-dom-1":"a","sip-pwd-0":"b"})");
}

TEST(DeviceSpecificSetupDataTest, Reading) {
  ErrInfo result = ERR_INFO("test");
  // Most odd values here are dropped without failing the read. With max-chans 1, sip-dom-1 is not
  // looked at. The proxy list ends at the 3, so "q" is lost as well, and the transport list ends
  // at the entry whose port is a string. An unknown mode name leaves the member unset, 2 counts as
  // true, and a board-info-extended that is no object reads as present but empty.
  auto data = ReadDevice(LR"({"max-chans":1,"sip-dom-0":"x","sip-dom-1":"y","sip-proxy-list-0":["p",3,"q"],)"
                         LR"("registration-mode":"direct","gpi":7,"use-headset":2,"board-revision":4,)"
                         LR"("sip-transport-list":[{"Port":1},{"PortRangeStart":"3"}],"board-info-extended":5})",
                         result);
  ASSERT_TRUE(result.IsOk()) << result.GetText();
  EXPECT_EQ(data.SipDom, (std::vector<std::optional<std::wstring>>{L"x"}));
  EXPECT_EQ(data.SipProxyList[0], (std::vector<std::wstring>{L"p"}));
  EXPECT_EQ(data.RegistrationMode, std::nullopt);
  EXPECT_EQ(data.Gpi, 7u);
  EXPECT_EQ(data.UseHeadset, true);
  EXPECT_EQ(data.BoardRevision, 4u);
  ASSERT_TRUE(data.SipTransportList.has_value());
  EXPECT_EQ(data.SipTransportList->size(), 1u);
  ASSERT_TRUE(data.BoardInfoExtended.has_value());
  EXPECT_TRUE(data.BoardInfoExtended->empty());

  // Without max-chans the count is 0, so the numbered key is never looked up.
  data = ReadDevice(LR"({"sip-dom-0":"x"})", result);
  EXPECT_TRUE(data.SipDom.empty());
}

TEST(DeviceSpecificSetupDataTest, BoardTypeSpecificAndRefusedValues) {
  struct Case {
    const wchar_t* json;
    const wchar_t* error;  // empty: read
  };
  // Unlike the tolerant members above, these stop the read with an error. The keys tried lie just
  // outside a range: 2147483648 is one above the largest int32_t, and 4294967296 one above the
  // largest uint32_t.
  const Case cases[] = {
      {LR"({"board-type-specific":{}})", L"Cannot deserialize board-type-specific"},
      {LR"({"board-type-specific":[{"map_key":-1,"Name":"Km504MicBoardSpecific"}]})",
       L"Cannot deserialize map_key of board-type-specific"},
      {LR"({"board-type-specific":[{"map_key":2147483648,"Name":"Km504MicBoardSpecific"}]})",
       L"Cannot deserialize map_key of board-type-specific"},
      {LR"({"board-type-specific":[1]})", L"Cannot deserialize map_key of board-type-specific"},
      {LR"({"board-revision":-1})", L"Cannot deserialize board-revision"},
      {LR"({"board-revision":4294967296})", L"Cannot deserialize board-revision"},
      {LR"({"max-chans":1025})", L"\"max-chans\" out of range"},
  };
  for (const Case& c : cases) {
    ErrInfo result = ERR_INFO("test");
    (void)ReadDevice(c.json, result);
    EXPECT_EQ(result.GetErrorText(), c.error) << c.json;
  }

  ErrInfo result = ERR_INFO("test");
  // The entry without a map_key and the one with another Name are skipped without an error. Key 3
  // comes twice and the first entry wins, so Gain is 1.
  const auto data = ReadDevice(LR"({"board-type-specific":[{"Name":"Km504MicBoardSpecific"},)"
                               LR"({"map_key":2,"Name":"Other"},{"map_key":3,"Name":"Km504MicBoardSpecific","Gain":1},)"
                               LR"({"map_key":3,"Name":"Km504MicBoardSpecific","Gain":2}]})",
                               result);
  ASSERT_TRUE(result.IsOk()) << result.GetText();
  ASSERT_EQ(data.BoardTypeSpecific.size(), 1u);
  EXPECT_EQ(data.BoardTypeSpecific.at(3).Gain, 1);
  EXPECT_EQ(DeviceText(data), L"{}") << "never written";
}

TEST(ProductMsgsTest, LoginReadsCoreThenDeviceThenItsOwnKeys) {
  const auto message = Receive(LR"({"msg":"login","msg_id":1,"peer-id":"p","peer-type":"Ingest","num-chans":1,)"
                               LR"("trunk-role":"NoSuchRole","UseScreensaver":true})");
  ASSERT_NE(message, nullptr);
  // A cast to a reference throws if the factory made another class, so no null check is needed
  // after it.
  const auto& login = dynamic_cast<JsonMsgLogin&>(*message);
  // The message gives no device class, and reading fills in Hardware. An unknown trunk role stays
  // unset instead, and is then not written.
  EXPECT_EQ(login.DeviceClass, QuorvelCommon::EDeviceClass::Hardware);
  EXPECT_EQ(login.TrunkRole, std::nullopt);
  EXPECT_EQ(login.UseScreensaver, true);
  const JSON::Value written = Parse(Text(login));
  EXPECT_EQ(written.GetMember(L"device-5xx-class").GetWString(), L"Hardware");
  EXPECT_EQ(written.FindMember(L"trunk-role"), nullptr);

  // A core part that fails stops the reading there.
  JsonMsgLogin invalid;
  // The empty peer-id makes the core part fail. DeviceClass staying unset shows that the device
  // part never ran, since it would have filled in its default.
  const ErrInfo result = invalid.Deserialize(Parse(LR"({"msg_id":1,"peer-id":"","UseScreensaver":true})"));
  EXPECT_EQ(result.GetErrorText(), L"wrong 'login' message!");
  EXPECT_EQ(invalid.UseScreensaver, std::nullopt);
  EXPECT_EQ(invalid.DeviceClass, std::nullopt);

  // The device view runs the whole message.
  DeviceSpecificSetupData& device = invalid;
  JSON::Value json;
  ASSERT_TRUE(device.Serialize(json).IsOk());
  EXPECT_EQ(json.GetMember(L"msg").GetWString(), L"login");
}

TEST(ProductMsgsTest, SetupWithChannelsAndSipIndexesCarriesTheLargerCount) {
  JsonMsgSetup setup;
  // Eight channels against two SIP entries: one max-chans serves both, so the larger, 8, is
  // written. With 2, the last six mutes would be lost on reading. Coming back, SipDom is stretched
  // to 8 entries.
  setup.MuteIn.assign(8, true);
  setup.SipDom = {L"d0", L"d1"};
  const std::wstring text = Text(setup);
  EXPECT_EQ(Parse(text).GetMember(L"max-chans").GetInt32(), 8);
  const auto back = Receive(text);
  ASSERT_NE(back, nullptr);
  const auto& read = dynamic_cast<JsonMsgSetup&>(*back);
  EXPECT_EQ(read.MuteIn, setup.MuteIn);
  EXPECT_EQ(read.SipDom.size(), 8u);
  EXPECT_EQ(read.SipDom[1], L"d1");
  EXPECT_EQ(read.MuteOut, std::vector<bool>(8, false)) << "every list takes the count";
}

TEST(ProductMsgsTest, HostileCountIsRefusedFastWithoutALargeAllocation) {
  // The count has to be refused before a list is sized by it: at even one byte a channel,
  // 2147483647 channels would take about 2 GiB. The test allows the process peak to grow by 16 MiB
  // over the whole loop.
  const long peakBefore = test_support::PeakResidentKilobytes();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(Receive(LR"({"msg":"setup","msg_id":1,"max-chans":2147483647,"sip-dom-0":"x"})"), nullptr);
    EXPECT_EQ(Receive(LR"({"msg":"connect","msg_id":1,"max-chans":-1,"rtp-port":1,"sampling-rate":1})"), nullptr);
  }
  EXPECT_LT(test_support::PeakResidentKilobytes() - peakBefore, 16 * 1024) << "kilobytes";
}

TEST(ProductMsgsTest, Factories) {
  const auto& product = Network::Quorvel::JsonMsgFactory();
  for (const wchar_t* type : {L"login", L"server_mode", L"connections_state", L"connect", L"setup"}) {
    const auto message = product.Create(type);
    ASSERT_NE(message, nullptr) << type;
    EXPECT_EQ(message->GetType(), type);
  }
  // The message Create returns lives to the end of the full expression, so the raw pointer is good
  // for this comparison and must not be kept.
  EXPECT_NE(dynamic_cast<Network::Quorvel::JsonMsgConnect*>(product.Create(L"connect").get()), nullptr);
  for (const wchar_t* type : {L"Setup", L"setup ", L"", L"ping"}) EXPECT_EQ(product.Create(type), nullptr) << type;

  // The core factory knows login too, but makes the basic class and not the product's
  // JsonMsgLogin. Code that casts to the product class must therefore get its messages from the
  // product factory.
  const auto& core = Network::Quorvel::Core::JsonMsgFactoryQuorvelCore();
  EXPECT_EQ(core.Create(L"connections_state"), nullptr);
  EXPECT_EQ(core.Create(L"Login"), nullptr);
  EXPECT_EQ(dynamic_cast<JsonMsgLogin*>(core.Create(L"login").get()), nullptr);
  EXPECT_NE(dynamic_cast<Network::Quorvel::Core::JsonMsgBasicLogin*>(core.Create(L"login").get()), nullptr);
}

TEST(ProductMsgsTest, LogTextMasksEveryPassword) {
  JsonMsgLogin login;
  login.Password = L"secret1";
  // The gap in the middle keeps "secret3" at index 2, so masking has to work for any numbered key
  // and not only for a run from 0.
  login.SipPwd = {L"secret2", std::nullopt, L"secret3"};
  login.PeerId = L"peer";
  JsonMsgSetup setup;
  setup.SipPwd = {L"secret4"};
  for (const JsonMsg* message : std::initializer_list<const JsonMsg*>{&login, &setup}) {
    const std::wstring line = message->ToLogText();
    // The four passwords share the prefix "secret", so one search finds any that leaks, whichever
    // key it stands under.
    EXPECT_EQ(line.find(L"secret"), std::wstring::npos) << line;
    EXPECT_NE(line.find(L"\"sip-pwd-0\":\"*****\""), std::wstring::npos) << line;
  }
  EXPECT_NE(login.ToLogText().find(L"\"password\":\"*****\""), std::wstring::npos);
  EXPECT_NE(login.ToLogText().find(L"\"peer-id\":\"peer\""), std::wstring::npos);
  EXPECT_NE(Text(login).find(L"secret1"), std::wstring::npos) << "the wire form keeps it";
}

}  // namespace
