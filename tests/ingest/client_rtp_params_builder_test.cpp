// The RTP parameters the audio controller builds from the stored records, and which changes of
// the state record reset the audio client or pass gains on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/audio/client_rtp_params_builder.h"

namespace {

using QorIngest::BuildClientRtpParams;
using QorIngest::IngestStateInfo;
using QorIngest::IngestStateReaction;

// A complete set of records from which parameters can be built with server A active. Each test
// takes a fresh one and changes just what it is about.
struct Records {
  IngestStateInfo state;
  QorIngest::IngestConfig config;
  QorIngest::IngestConnectionInfo connection;

  Records() {
    config.Id = L"ingest1";
    config.NumRtpChannels = 2;
    config.RtpSyncProtocolVersion = 3;
    connection.SelfIpAddr1 = L"127.0.0.1";
    connection.SelfIpAddr2 = L"127.0.0.2";
    // Differs from both peer ports, because SelfIpAddr1 and ServerIpAddrA1 are the same address:
    // only the port tells a send endpoint from a receive one.
    connection.SelfRtpPort = 16777;
    connection.ServerIpAddrA1 = L"127.0.0.1";
    connection.ServerIpAddrA2 = L"127.0.0.5";
    connection.ServerIpAddrB1 = L"127.0.0.3";
    connection.ServerIpAddrB2 = L"127.0.0.4";
    // The peer ports come from the state record, while the addresses they are joined with come
    // from the connection record.
    state.RtpA.PeerRtpPort = 5004;
    state.RtpB.PeerRtpPort = 5006;
    // The peers' own address fields are not where RTP goes.
    state.RtpA.PeerRtpIpAddr0 = L"10.9.9.9";
    state.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 2);
    state.RtpAudioPacketLengthMs = 20;
    state.rtp_queue_params.RecvDelay = 40;
    state.rtp_queue_params.RecvDelayMax = 80;
    state.RtpIoSyncParams = {RtpIoSyncScheme::PtpOff, RtpIoResamplerType::Soxr};
  }
};

TEST(ClientRtpParamsBuilder, TakesTheActiveServersPortAndTheStoredRecords) {
  Records records;
  auto params = BuildClientRtpParams(records.state, records.config, records.connection);
  // ASSERT, because dereferencing an empty optional is undefined behaviour.
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->SendTransport.Address1.ToString(), L"127.0.0.1:5004");
  EXPECT_EQ(params->SendTransport.Address2.ToString(), L"127.0.0.5:5004");
  EXPECT_EQ(params->RecvTransport.Address1.ToString(), L"127.0.0.1:16777");
  EXPECT_EQ(params->RecvTransport.Address2.ToString(), L"127.0.0.2:16777");
  EXPECT_EQ(params->Id, L"ingest1");
  EXPECT_EQ(params->RtpFormat, media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 2));
  // The one pair of delays in the state record must reach both directions.
  for (const Network::RtpTransportParams* transport : {&params->RecvTransport, &params->SendTransport}) {
    EXPECT_EQ(transport->RecvDelay, 40);
    EXPECT_EQ(transport->RecvDelayMax, 80);
  }
  EXPECT_EQ(params->RtpSyncProtocolVersion, 3);
  EXPECT_EQ(params->SyncParams, records.state.RtpIoSyncParams);
  EXPECT_FALSE(params->UseTcp);
  EXPECT_EQ(params->RtpAudioDataLength, 20u);

  records.state.ActiveServer = Redundancy::ServerId::B;
  params = BuildClientRtpParams(records.state, records.config, records.connection);
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->SendTransport.Address1.ToString(), L"127.0.0.3:5006");
  EXPECT_EQ(params->SendTransport.Address2.ToString(), L"127.0.0.4:5006");
}

TEST(ClientRtpParamsBuilder, GivesNothingWithoutAPortOfTheActiveServer) {
  struct Case {
    const char* name;
    Redundancy::ServerId active;
    // An absent port and a stored 0 are different values, but both count as no port.
    std::optional<uint16_t> portA, portB;
    bool built;
  };
  // Only the active server's port decides. A valid port of the other server does not stand in for
  // it, and a missing one there does no harm.
  const std::vector<Case> cases = {
      {"B active without a port, A with one", Redundancy::ServerId::B, 5004, std::nullopt, false},
      {"B active with port 0", Redundancy::ServerId::B, 5004, 0, false},
      {"A active with port 0", Redundancy::ServerId::A, 0, 5006, false},
      {"A active without a port", Redundancy::ServerId::A, std::nullopt, 5006, false},
      {"A active, B without a port", Redundancy::ServerId::A, 5004, std::nullopt, true},
      // Any index other than 0 is server B.
      {"index 7", static_cast<Redundancy::ServerId>(7), std::nullopt, 5006, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so that no port or active server carries over from the row before.
    Records records;
    records.state.ActiveServer = c.active;
    records.state.RtpA.PeerRtpPort = c.portA;
    records.state.RtpB.PeerRtpPort = c.portB;
    EXPECT_EQ(BuildClientRtpParams(records.state, records.config, records.connection).has_value(), c.built);
  }
}

// The stream keeps the receive delays as 32-bit signed numbers: one above that gives no stream
// rather than a negative delay.
TEST(ClientRtpParamsBuilder, GivesNothingForADelayThatDoesNotFitTheStream) {
  Records records;
  // Makes sure a port is there, so that the delay alone can be the reason for an empty result.
  records.state.RtpA.PeerRtpPort = 5004;
  // The largest unsigned 32-bit value, which would turn into -1 as a signed number. The value
  // tried next, 2147483647, is the largest that fits and must still be accepted.
  records.state.rtp_queue_params.RecvDelayMax = 4294967295u;
  EXPECT_FALSE(BuildClientRtpParams(records.state, records.config, records.connection).has_value());
  records.state.rtp_queue_params.RecvDelayMax = 2147483647u;
  const auto params = BuildClientRtpParams(records.state, records.config, records.connection);
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->RecvDelayMax, 2147483647);
}

TEST(ClientRtpParamsBuilder, RtpOverTcpNamesThePipesOfTheActiveServer) {
  Records records;
  records.state.StreamingProtocol = StreamingProtocol::RtpOverTcp;
  auto params = BuildClientRtpParams(records.state, records.config, records.connection);
  ASSERT_TRUE(params.has_value());
  EXPECT_TRUE(params->UseTcp);
  // The direction is seen from the audio client: it sends into "to_tcp" and receives from
  // "from_tcp". The last letter follows the active server, as the second half shows.
  EXPECT_EQ(params->SendTransport.PipeName, L"IngestTcpAudio.to_tcp.A");
  EXPECT_EQ(params->RecvTransport.PipeName, L"IngestTcpAudio.from_tcp.A");

  records.state.ActiveServer = Redundancy::ServerId::B;
  params = BuildClientRtpParams(records.state, records.config, records.connection);
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(params->SendTransport.PipeName, L"IngestTcpAudio.to_tcp.B");
  EXPECT_EQ(params->RecvTransport.PipeName, L"IngestTcpAudio.from_tcp.B");
}

TEST(ClientRtpParamsBuilder, EmptyAddressesAndTheConfiguredChannelCount) {
  Records records;
  // A missing second address does not stop the build. That endpoint must stay unset rather than
  // become a port without an address, and the first one is still used.
  records.connection.ServerIpAddrA2.clear();
  records.connection.SelfIpAddr2.clear();
  records.config.NumRtpChannels = 1;
  auto params = BuildClientRtpParams(records.state, records.config, records.connection);
  ASSERT_TRUE(params.has_value());
  EXPECT_TRUE(params->SendTransport.Address1.IsSet());
  EXPECT_FALSE(params->SendTransport.Address2.IsSet());
  EXPECT_TRUE(params->RecvTransport.Address1.IsSet());
  EXPECT_FALSE(params->RecvTransport.Address2.IsSet());
  // The configured channel count wins over the state record, whose format still says 2 channels.
  // Codec and sample rate are kept from the state record.
  EXPECT_EQ(params->RtpFormat, media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 1));
}

// The three flags of a reaction are, in order, reset the stream, pass on input gains and pass on
// output gains, as the rows show.
TEST(IngestStateReaction, OnlyTheStreamShapingPartsReapply) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(IngestStateInfo&);
    IngestStateReaction expected;
  };
  // Changes on the server that is not active count too, as B's address shows while A is active.
  // Packet length and receive delays go into the built parameters, yet changing them alone asks
  // for no reaction.
  const std::vector<Case> cases = {
      {"nothing", [](IngestStateInfo&) {}, {}},
      {"format", [](IngestStateInfo& s) { s.RtpFormat.SetSampleFreq(16000); }, {true, false, false}},
      {"streaming protocol", [](IngestStateInfo& s) { s.StreamingProtocol = StreamingProtocol::RtpOverTcp; }, {true, false, false}},
      {"A's port", [](IngestStateInfo& s) { s.RtpA.PeerRtpPort = 6000; }, {true, false, false}},
      {"B's address", [](IngestStateInfo& s) { s.RtpB.PeerRtpIpAddr1 = L"127.0.0.9"; }, {true, false, false}},
      {"active server", [](IngestStateInfo& s) { s.ActiveServer = Redundancy::ServerId::B; }, {true, false, false}},
      {"sync scheme", [](IngestStateInfo& s) { s.RtpIoSyncParams.Scheme = RtpIoSyncScheme::NoSync; }, {true, false, false}},
      {"resampler", [](IngestStateInfo& s) { s.RtpIoSyncParams.ResamplerType = RtpIoResamplerType::Bez6; }, {true, false, false}},
      {"input gain", [](IngestStateInfo& s) { s.InputGains[1] = -6.0f; }, {false, true, false}},
      {"output gain added", [](IngestStateInfo& s) { s.OutputGains.push_back(0.0f); }, {false, false, true}},
      {"packet length", [](IngestStateInfo& s) { s.RtpAudioPacketLengthMs = 40; }, {}},
      {"receive delays", [](IngestStateInfo& s) { s.rtp_queue_params.RecvDelay = 60; }, {}},
      {"link states", [](IngestStateInfo& s) { s.ConnectionStateA0 = ConnectionState::Connected; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records;
    // Two input gains, because the "input gain" row writes index 1. The output row appends another
    // 0.0, so a change in the number of gains must count even when no value differs.
    records.state.InputGains = {0.0f, 0.0f};
    records.state.OutputGains = {0.0f};
    // Copied after the gains are set, so that the "nothing" row compares equal records and each
    // change touches only the later one.
    IngestStateInfo after = records.state;
    c.change(after);
    EXPECT_EQ(QorIngest::ReactToStateChange(&records.state, after), c.expected);
  }
  // Without an earlier record there is nothing to compare with, so all three parts are asked for,
  // even when the new record holds only defaults.
  EXPECT_EQ(QorIngest::ReactToStateChange(nullptr, IngestStateInfo{}), (IngestStateReaction{true, true, true}));
}

}  // namespace
