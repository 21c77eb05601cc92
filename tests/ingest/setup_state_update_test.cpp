// What a server's set-up changes in the ingest's state record: a table of set-up messages (as
// JSON texts) over one starting record, with the fields they change and whether the change is
// reported. What the controller refuses before is in the controller's tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/utf8.h"
#include "ingest/server/setup_state_update.h"
#include "links/json_msg/json_msg.h"
#include "protocol/messages/product_msgs.h"
#include "protocol/support/message_text.h"

namespace {

using QorIngest::IngestStateInfo;

std::unique_ptr<Network::JsonMsg> SetupOf(const std::wstring& members) {
  const std::wstring text = L"{\"msg\":\"setup\",\"msg_id\":7,\"max-chans\":4" + (members.empty() ? L"" : L"," + members) + L"}";
  auto message = test_support::Receive(text);
  EXPECT_NE(message, nullptr) << text;
  return message;
}

struct Case {
  const char* name;
  std::wstring members;
  bool changed;
  std::vector<float> inputGains;           // after, starting from {1.0}
  std::vector<float> outputGains;          // after, starting from {}
  uint32_t packetLengthMs;                 // after, starting from 10
};

TEST(SetupStateUpdate, AppliesTheIngestsKeys) {
  const std::vector<Case> cases = {
      {"nothing", L"", false, {1.0f}, {}, 10},
      {"equal values", L"\"gain-in-0\":1.0,\"rtp-audio-data-length\":10", false, {1.0f}, {}, 10},
      {"gain replaced", L"\"gain-in-0\":0.5", true, {0.5f}, {}, 10},
      {"gain appended", L"\"gain-in-1\":0.25", true, {1.0f, 0.25f}, {}, 10},
      // The list is padded with 0 dB up to the channel, so the gain lands on its own channel.
      {"gain beyond the end", L"\"gain-out-1\":0.5", true, {1.0f}, {0.0f, 0.5f}, 10},
      {"gain beyond the channels", L"\"gain-in-2\":0.5,\"gain-out-3\":0.5", false, {1.0f}, {}, 10},
      {"packet length", L"\"rtp-audio-data-length\":20", true, {1.0f}, {}, 20},
      {"packet length of a second", L"\"rtp-audio-data-length\":1000", true, {1.0f}, {}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IngestStateInfo state;
    state.InputGains = {1.0f};
    state.RtpAudioPacketLengthMs = 10;
    auto message = SetupOf(c.members);
    ASSERT_NE(message, nullptr);
    const auto& setup = dynamic_cast<const Network::Quorvel::Core::JsonMsgBasicSetup&>(*message);
    EXPECT_EQ(QorIngest::ApplySetupToState(state, setup, 2), c.changed);
    EXPECT_EQ(state.InputGains, c.inputGains);
    EXPECT_EQ(state.OutputGains, c.outputGains);
    EXPECT_EQ(state.RtpAudioPacketLengthMs, c.packetLengthMs);
  }
}

TEST(SetupStateUpdate, CodecSyncDelaysAndProtocolChangeOnlyWhenDifferent) {
  IngestStateInfo state;
  const std::wstring members =
      L"\"rtp-audio-codec-type\":\"OPUS\",\"rtp-audio-codec-params\":{\"Application\":\"Audio\",\"FrameSize\":20},"
      L"\"rtp-io-sync-profile\":{\"Scheme\":\"Channels\",\"ResamplerType\":\"Bez6\"},\"rtp-delay\":40,"
      L"\"rtp-delay-max\":80,\"streaming-protocol\":\"RtpOverTcp\"";
  auto message = SetupOf(members);
  ASSERT_NE(message, nullptr);
  const auto& setup = dynamic_cast<const Network::Quorvel::Core::JsonMsgBasicSetup&>(*message);
  ASSERT_NE(setup.RtpAudioCodecParams, nullptr);
  EXPECT_TRUE(QorIngest::ApplySetupToState(state, setup, 1));
  EXPECT_EQ(state.RtpFormat.GetCodecType(), media::AudioCodecType::OPUS);
  ASSERT_NE(state.RtpFormat.GetCodecParameters(), nullptr);
  // A copy: the message keeps its own parameters.
  EXPECT_NE(state.RtpFormat.GetCodecParameters(), setup.RtpAudioCodecParams);
  EXPECT_TRUE(state.RtpFormat.GetCodecParameters()->Equals(*setup.RtpAudioCodecParams));
  EXPECT_EQ(state.RtpIoSyncParams, *setup.RtpIoSyncProfile);
  EXPECT_EQ(state.rtp_queue_params.RecvDelay, 40u);
  EXPECT_EQ(state.rtp_queue_params.RecvDelayMax, 80u);
  EXPECT_EQ(state.StreamingProtocol, StreamingProtocol::RtpOverTcp);
  // The same set-up again changes nothing.
  EXPECT_FALSE(QorIngest::ApplySetupToState(state, setup, 1));
}

// A newer set-up replaces a waiting one in the server links only when it sets every value the
// waiting one would apply; values the ingest does not apply do not count.
TEST(SetupStateUpdate, ANewerSetupSupersedesAWaitingOneOnlyWhenItSetsEveryValueThatOneApplies) {
  const std::wstring codec = L"\"rtp-audio-codec-type\":\"OPUS\"";
  const std::wstring params = L"\"rtp-audio-codec-params\":{\"Application\":\"Audio\",\"FrameSize\":20}";
  const std::wstring sync = L"\"rtp-io-sync-profile\":{\"Scheme\":\"Channels\",\"ResamplerType\":\"Bez6\"}";
  struct SupersedeCase {
    std::wstring waiting;
    std::wstring newer;
    bool supersedes;
  };
  const std::vector<SupersedeCase> cases = {
      {L"", L"", true},
      {L"\"gain-in-0\":0.5", L"\"gain-in-0\":0.25", true},
      {L"\"gain-in-0\":0.5", L"\"gain-in-1\":0.25", false},
      {L"\"gain-out-1\":0.5", L"\"gain-out-0\":0.5,\"gain-out-1\":0.25", true},
      {L"\"gain-out-1\":0.5", L"\"gain-in-1\":0.5", false},
      {L"\"rtp-audio-data-length\":20", L"", false},
      {L"\"rtp-audio-data-length\":20", L"\"rtp-audio-data-length\":10", true},
      {codec, L"", false},
      {codec + L"," + params, codec, false},
      {codec + L"," + params, codec + L"," + params, true},
      {sync, L"", false},
      {L"\"rtp-delay\":40", L"\"rtp-delay-max\":80", false},
      {L"\"rtp-delay-max\":80", L"\"rtp-delay\":40", false},
      {L"\"streaming-protocol\":\"RtpOverTcp\"", L"", false},
      {L"\"streaming-protocol\":\"RtpOverTcp\"", L"\"streaming-protocol\":\"RtpOverUdp\"", true},
      // Not the ingest's to apply.
      {L"\"chan-name-0\":\"left\",\"device-name\":\"desk\",\"nominal-level\":-18", L"", true},
  };
  for (const SupersedeCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(L"waiting {" + c.waiting + L"}, newer {" + c.newer + L"}"));
    auto waiting = SetupOf(c.waiting);
    auto newer = SetupOf(c.newer);
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(newer, nullptr);
    using Network::Quorvel::Core::JsonMsgBasicSetup;
    EXPECT_EQ(QorIngest::SetupSupersedes(dynamic_cast<const JsonMsgBasicSetup&>(*newer),
                                         dynamic_cast<const JsonMsgBasicSetup&>(*waiting)),
              c.supersedes);
  }
}

}  // namespace
