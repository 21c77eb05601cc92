/*
 * Drives the setup, login, connect, connection-state and server-mode messages through their JSON
 * form in both directions. Received text goes through Read, which wraps a member list in an object
 * and hands it to Deserialize; Text goes the other way through ToString, and its result is parsed
 * again where single keys are of interest. Round trips join the two. The cases pin down what an
 * absent, mistyped or out-of-range member becomes, and which of these make the whole reading fail.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/json_msg/json_msg.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "media/impl/library_init_term.h"
#include "protocol/messages/core_login_msg.h"
#include "protocol/messages/core_setup_msg.h"
#include "protocol/messages/core_state_msgs.h"
#include "support/json_text.h"

namespace {

using Network::Quorvel::Core::JsonMsgBasicConnect;
using Network::Quorvel::Core::JsonMsgBasicLogin;
using Network::Quorvel::Core::JsonMsgBasicSetup;
using test_support::Parse;

// A failed write is recorded as a test failure but does not stop the test, so the caller still
// gets whatever text was produced.
template <typename Message>
std::wstring Text(const Message& message) {
  std::wstring text;
  EXPECT_TRUE(message.ToString(text).IsOk());
  return text;
}

// The message read from `members` (with "msg_id" added); its reading result into `result`, else
// the reading must succeed.
template <typename Message>
std::unique_ptr<Message> Read(std::wstring_view members, ErrInfo* result = nullptr) {
  // The message is returned even when reading fails, so a caller can check what a refused text
  // left in it.
  auto message = std::make_unique<Message>();
  std::wstring text = L"{\"msg_id\":1";
  // The comma goes in only with members behind it, since a trailing comma is not valid JSON: "a":1
  // gives {"msg_id":1,"a":1}, and an empty list gives {"msg_id":1}.
  if (!members.empty()) text += L"," + std::wstring(members);
  text += L"}";
  ErrInfo read = message->Deserialize(Parse(text));
  if (result != nullptr) {
    *result = read;
  } else {
    EXPECT_TRUE(read.IsOk()) << text << ": " << read.GetText();
  }
  return message;
}

TEST(CoreMsgsTest, NewSetupWritesTheFixedKeysOnly) {
  // The id is taken from the message itself, so the expected text does not depend on which id a
  // new message gets. Unset optional members and empty channel lists leave no key behind.
  JsonMsgBasicSetup setup;
  EXPECT_EQ(Text(setup), LR"({"build-date":"","build-ver":"","errors":"","fp-firmware":"","hw-firmware":"",)"
                         LR"("msg":"setup","msg_id":)" +
                             std::to_wstring(setup.GetMsgId()) + LR"(,"sampling-rate":0})");
}

TEST(CoreMsgsTest, ChannelListsWriteTheirKeysAndTheCount) {
  JsonMsgBasicSetup mutes;
  // A mute list has no unset state, so false entries are written too. The count is the list's
  // length, 3.
  mutes.MuteIn = {false, true, false};
  const JSON::Value written = Parse(Text(mutes));
  EXPECT_EQ(written.GetMember(L"max-chans").GetInt32(), 3);
  EXPECT_FALSE(written.GetMember(L"mute-in-0").GetBool());
  EXPECT_TRUE(written.GetMember(L"mute-in-1").GetBool());
  EXPECT_FALSE(written.GetMember(L"mute-in-2").GetBool());

  JsonMsgBasicSetup names;
  // The lists have 6, 3 and 1 entries and the count written is the longest, 6. Only name 5 has a
  // value, so names 0 to 4 get no key.
  names.ChanName.resize(6);
  names.ChanName[5] = L"five";
  names.ChanEnabled = {true, std::nullopt, false};
  names.GainIn = {0.1f};
  names.DeviceName = L"dev";
  const JSON::Value second = Parse(Text(names));
  EXPECT_EQ(second.GetMember(L"max-chans").GetInt32(), 6);
  EXPECT_EQ(second.FindMember(L"chan-name-0"), nullptr);
  // Unlike the mutes, which are written as booleans, the enabled flags go out as the integers 1
  // and 0, and an unset flag is left out.
  EXPECT_EQ(second.GetMember(L"chan-enabled-0").GetType(), JSON::ValueType::Integer);
  EXPECT_EQ(second.GetMember(L"chan-enabled-0").GetInt64(), 1);
  EXPECT_EQ(second.FindMember(L"chan-enabled-1"), nullptr);
  EXPECT_EQ(second.GetMember(L"chan-enabled-2").GetInt64(), 0);
  // The float is widened to double before writing, so the value to expect is the widened 0.1f,
  // which differs from the double 0.1.
  EXPECT_EQ(second.GetMember(L"gain-in-0").GetDouble(), static_cast<double>(0.1f));

  // Cutting the first and last character removes the outer braces, so that Read can put its own
  // around the members. The message's own msg_id then follows the one Read adds.
  const auto back = Read<JsonMsgBasicSetup>(Text(names).substr(1, Text(names).size() - 2));
  EXPECT_EQ(back->ChanName, names.ChanName);
  // Only the first gain is compared: reading sizes each list to the count, so GainIn comes back
  // with 6 entries instead of 1. ChanName had 6 from the start and can be compared whole.
  EXPECT_EQ(back->GainIn[0], 0.1f);
  EXPECT_EQ(back->DeviceName, L"dev");
}

TEST(CoreMsgsTest, ChannelListsReadOnlyBelowTheCount) {
  // With a count of 2, indexes 0 and 1 are read and gain 3 is ignored. An entry without a key is
  // unset in a gain list and false in a mute list, and the number 1 reads as a true mute.
  const auto setup = Read<JsonMsgBasicSetup>(LR"("max-chans":2,"gain-in-1":0.5,"gain-in-3":1,"mute-out-0":1)");
  EXPECT_EQ(setup->GainIn, (std::vector<std::optional<float>>{std::nullopt, 0.5f}));
  EXPECT_EQ(setup->GainOut, (std::vector<std::optional<float>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(setup->MuteOut, (std::vector<bool>{true, false}));

  JsonMsgBasicSetup kept;
  // Filled beforehand and read directly, because Read starts from a new message and could not show
  // that old entries are dropped.
  kept.GainIn = {1.0f};
  ASSERT_TRUE(kept.Deserialize(Parse(LR"({"msg_id":1,"gain-in-0":0.5})")).IsOk());
  EXPECT_TRUE(kept.GainIn.empty()) << "no count empties every list";

  // A flag may come as a number, where anything but 0 is true (2.5 as well), or as a boolean. The
  // text "1" leaves it unset, while null reads as false.
  const auto flags = Read<JsonMsgBasicSetup>(
      LR"("max-chans":7,"chan-enabled-0":0,"chan-enabled-1":1,"chan-enabled-2":2.5,"chan-enabled-3":true,)"
      LR"("chan-enabled-4":false,"chan-enabled-5":"1","chan-enabled-6":null)");
  EXPECT_EQ(flags->ChanEnabled,
            (std::vector<std::optional<bool>>{false, true, true, true, false, std::nullopt, false}));
}

TEST(CoreMsgsTest, HostileChannelCountsAreRefusedBeforeAnythingIsSized) {
  // One below zero, one above the limit of 1024, and the largest signed 32-bit number.
  for (const wchar_t* count : {L"-1", L"1025", L"2147483647"}) {
    ErrInfo result = ERR_INFO("test");
    const auto setup = Read<JsonMsgBasicSetup>(std::wstring(LR"("max-chans":)") + count + LR"(,"gain-in-0":1)", &result);
    EXPECT_FALSE(result.IsOk()) << count;
    EXPECT_NE(result.GetErrorText().find(L"max-chans"), std::wstring::npos) << result.GetText();
    EXPECT_TRUE(setup->GainIn.empty());
    // The same count must also stop the factory, which picks the message by "msg" and gives no
    // object when reading fails.
    EXPECT_EQ(Network::JsonMsg::CreateFromJson(Parse(std::wstring(LR"({"msg":"setup","msg_id":1,"max-chans":)") +
                                                     count + L"}"),
                                               nullptr, nullptr),
              nullptr);
  }
  // The limit itself is still accepted.
  EXPECT_EQ(Read<JsonMsgBasicSetup>(LR"("max-chans":1024)")->MuteIn.size(), 1024u);
}

TEST(CoreMsgsTest, SetupScalars) {
  // Mistyped or out-of-range optional members do not fail the reading: the text in chan-mask and
  // the negative rtp-delay are just left unset. The number 1 is taken as true for
  // disable-packet-pipe.
  const auto setup = Read<JsonMsgBasicSetup>(
      LR"("sampling-rate":48000,"streaming-protocol":"RtpOverTcp","disable-packet-pipe":1,"chan-mask":"x",)"
      LR"("rtp-io-sync-profile":{"Scheme":"PtpOff"},"rtp-delay":-1,"nominal-level":3,"errors":"e")");
  EXPECT_EQ(setup->SamplingRate, 48000u);
  EXPECT_EQ(setup->StreamingProtocolValue, StreamingProtocol::RtpOverTcp);
  EXPECT_EQ(setup->DisablePacketPipe, true);
  EXPECT_EQ(setup->ChanMask, std::nullopt);
  ASSERT_TRUE(setup->RtpIoSyncProfile.has_value());
  EXPECT_EQ(setup->RtpIoSyncProfile->Scheme, RtpIoSyncScheme::PtpOff);
  EXPECT_EQ(setup->RtpIoSyncProfile->ResamplerType, RtpIoResamplerType::None);
  EXPECT_EQ(setup->RtpDelay, std::nullopt);
  EXPECT_EQ(setup->NominalLevel, 3.0f);
  EXPECT_EQ(setup->Errors, L"e");
  // Protocol names are matched with their exact case.
  EXPECT_EQ(Read<JsonMsgBasicSetup>(LR"("streaming-protocol":"rtpovertcp")")->StreamingProtocolValue, std::nullopt);
}

TEST(CoreMsgsTest, CodecParametersOnlyForCompressedCodecsWithAClass) {
  // Declared first so that it outlives the messages and codec parameters created below.
  const media::impl::LibraryInitTerm library;
  auto opus = Read<JsonMsgBasicSetup>(
      LR"("rtp-audio-codec-type":"OPUS","rtp-audio-codec-params":{"Multistream":{},"Complexity":3})");
  EXPECT_EQ(opus->RtpAudioCodecType, media::AudioCodecType::OPUS);
  ASSERT_NE(opus->RtpAudioCodecParams, nullptr);
  ASSERT_NE(opus->RtpAudioCodecParams->AsOpus(), nullptr);
  EXPECT_EQ(opus->RtpAudioCodecParams->AsOpus()->Complexity, 3);
  const auto again = Read<JsonMsgBasicSetup>(Text(*opus).substr(1, Text(*opus).size() - 2));
  ASSERT_NE(again->RtpAudioCodecParams, nullptr);
  EXPECT_TRUE(again->RtpAudioCodecParams->Equals(*opus->RtpAudioCodecParams));

  // The parameters are present in the text, yet none are kept for PCM.
  const auto pcm = Read<JsonMsgBasicSetup>(LR"("rtp-audio-codec-type":"PCM16Fixed","rtp-audio-codec-params":{})");
  EXPECT_EQ(pcm->RtpAudioCodecType, media::AudioCodecType::PCM16Fixed);
  EXPECT_EQ(pcm->RtpAudioCodecParams, nullptr);
  // An unknown codec name is no reading error; it gives Undefined.
  const auto unknown = Read<JsonMsgBasicSetup>(LR"("rtp-audio-codec-type":"NoSuchCodec")");
  EXPECT_EQ(unknown->RtpAudioCodecType, media::AudioCodecType::Undefined);
}

TEST(CoreMsgsTest, LoginValidityAndMembers) {
  struct Case {
    const wchar_t* members;
    bool valid;
  };
  // Each refused case differs from the accepted one in a single member: no channels, a peer type
  // in the wrong case, or an empty peer id.
  const Case cases[] = {
      {LR"("peer-id":"p","peer-type":"Ingest","num-chans":0)", false},
      {LR"("peer-id":"p","peer-type":"Ingest","num-chans":1)", true},
      {LR"("peer-id":"p","peer-type":"ingest","num-chans":1)", false},
      {LR"("peer-id":"","peer-type":"Ingest","num-chans":1)", false},
  };
  for (const Case& c : cases) {
    ErrInfo result = ERR_INFO("test");
    (void)Read<JsonMsgBasicLogin>(c.members, &result);
    EXPECT_EQ(result.IsOk(), c.valid) << c.members;
    if (!c.valid) {
      EXPECT_EQ(result.GetErrorText(), L"wrong 'login' message!");
    }
  }

  // A missing mac-addr and a mistyped mac-addr2 both read as empty text without failing the login.
  const auto login = Read<JsonMsgBasicLogin>(
      LR"("peer-id":"p","peer-type":"Ingest","num-chans":2,"capabilities":{"rtp-over-tcp":true},"mac-addr2":5)");
  EXPECT_EQ(login->MacAddr, L"");
  EXPECT_EQ(login->MacAddr2, L"");
  ASSERT_TRUE(login->Capabilities.has_value());
  EXPECT_EQ(login->Capabilities->RtpOverTcp, true);
  const JSON::Value written = Parse(Text(*login));
  EXPECT_EQ(written.GetMember(L"mac-addr").GetWString(), L"");
  EXPECT_EQ(written.GetMember(L"peer-type").GetWString(), L"Ingest");

  JsonMsgBasicLogin negative;
  // The port is written as an unsigned 32-bit number, so -1 wraps to 4294967295.
  negative.RtpPort = -1;
  EXPECT_EQ(Parse(Text(negative)).GetMember(L"rtp-port").GetInt64(), 4294967295);
}

TEST(CoreMsgsTest, ConnectNeedsPortAndRate) {
  // Each text leaves out one of the two required members. The result can be reused because Read
  // overwrites it.
  ErrInfo result = ERR_INFO("test");
  (void)Read<JsonMsgBasicConnect>(LR"("sampling-rate":48000)", &result);
  EXPECT_EQ(result.GetErrorText(), L"wrong 'connect' message!");
  (void)Read<JsonMsgBasicConnect>(LR"("rtp-port":5004)", &result);
  EXPECT_EQ(result.GetErrorText(), L"wrong 'connect' message!");
  const auto connect = Read<JsonMsgBasicConnect>(LR"("rtp-port":5004,"sampling-rate":48000,"redund-role":1)");
  EXPECT_EQ(connect->RedundRole, 1u);
}

TEST(CoreMsgsTest, ConnectionStatesAndServerMode) {
  using Network::Quorvel::Core::JsonMsgConnectState;
  const JSON::Value fresh = Parse(Text(JsonMsgConnectState()));
  for (const wchar_t* key : {L"ConnectionStateA1", L"ConnectionStateA2", L"ConnectionStateB1", L"ConnectionStateB2"}) {
    EXPECT_EQ(fresh.GetMember(key).GetInt64(), 2) << key;
  }
  // Keys count from 1 and fields from 0, so "ConnectionStateB2" lands in B1. The value 1 is
  // Connected, and A0, whose key is absent, stays Disconnected.
  const auto read = Read<JsonMsgConnectState>(LR"("ConnectionStateB2":1)");
  EXPECT_EQ(read->A0, ConnectionState::Disconnected);
  EXPECT_EQ(read->B1, ConnectionState::Connected);

  const auto mode = Read<Network::Quorvel::Core::JsonMsgServerMode>(LR"("Mode":2,"RedundancyRole":1)");
  EXPECT_EQ(mode->Mode, 2u);
  EXPECT_EQ(mode->RedundancyRole, 1u);
}

}  // namespace
