// The fake pair's audio side, with the test playing the ingest: a link that logs in with its RTP
// address, an RTP peer sender streaming to a server over UDP or as binary frames, and a UDP
// socket or the link taking what the server streams back.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "audio_source.h"
#include "fake_server_pair.h"
#include "link_client.h"
#include "rtp_receiver.h"
#include "rtp_sender.h"
#include "rtp_side.h"
#include "scratch_folder.h"
#include "support/free_port.h"
#include "support/wait_for.h"
#include "udp_socket.h"

namespace fake_servers {
namespace {

using namespace std::chrono_literals;

struct Ingest {
  rtp_peer::UdpSocket socket{"127.0.0.1", 0};
  LinkClient link;
};

class RtpSideTest : public ::testing::Test {
 protected:
  void StartPair(RtpOffer offer, RtpSideOptions rtp) {
    PairOptions options;
    options.a = {{"127.0.0.1"}, 0, false};
    options.b = {{"127.0.0.3"}, 0, false};
    options.certFolder = _folder.Path() / "certs";
    offer.rtpPort = test_support::FreeUdpPort("0.0.0.0");  // both servers share the offer's port
    options.rtp = offer;
    _pair = std::make_unique<FakeServerPair>(options);
    rtp.outFolder = _folder.Path() / "out";
    _side = std::make_unique<RtpSide>(*_pair, rtp);
    _pair->SetRecordHandler([this](const LinkRecord& record) { _side->OnRecord(record); });
    _pair->Start();
    _side->Start();
  }

  void Login(ServerId server) {
    std::string error;
    ASSERT_TRUE(_ingest.link.Connect(_pair->Addresses(server)[0], _pair->Port(server), false, {}, error)) << error;
    ASSERT_TRUE(_ingest.link.SendMessage({{"msg", "login"}, {"msg_id", 1}, {"rtp-addr", "127.0.0.1"},
                                          {"rtp-port", _ingest.socket.Port()}, {"num-chans", 2}}));
    ASSERT_TRUE(_pair->WaitForMessage(server, "login", 3s).has_value());
  }

  // Streams the index pattern to the server for `seconds`, the way `sink` carries it.
  rtp_peer::SendSummary Stream(const RtpOffer& offer, double seconds, const std::function<void(const rtp_peer::Bytes&)>& sink) {
    rtp_peer::SenderOptions sender;
    sender.format = OfferFormat(offer, 2);
    sender.source = "index";
    sender.seconds = seconds;
    return rtp_peer::RunSender(sender, sink);
  }

  ~RtpSideTest() override {
    if (_side) _side->Stop();
    if (_pair) _pair->Stop();
  }

  tools_test::ScratchFolder _folder{"rtp_side"};
  std::unique_ptr<FakeServerPair> _pair;
  std::unique_ptr<RtpSide> _side;
  Ingest _ingest;
};

TEST_F(RtpSideTest, TakesTheIngestsRtpAndStreamsBackWhileItStreams) {
  RtpOffer offer;
  offer.codecType = "PCM32Float";
  RtpSideOptions rtp;
  rtp.signal = "sine:440";
  rtp.ppm = 0;
  rtp.toneHz = 0;
  rtp.quiet = 300ms;
  StartPair(offer, rtp);
  Login(ServerId::A);
  const uint16_t serverPort = _pair->Offer().rtpPort;

  // What the server streams back arrives at the ingest's socket while the ingest streams.
  std::atomic<bool> done{false};
  rtp_peer::RtpReceiver back({OfferFormat(offer, 2), false, 60});
  std::thread listener([&] {
    while (!done) _ingest.socket.Receive(100ms, 0ms, [&](const uint8_t* data, size_t size) { back.OnDatagram(data, size); });
  });
  rtp_peer::UdpSocket out("127.0.0.1", 0);
  const rtp_peer::SendSummary sent =
      Stream(offer, 1.5, [&](const rtp_peer::Bytes& datagram) { out.SendTo("127.0.0.1", serverPort, datagram); });
  EXPECT_TRUE(_side->Sending(ServerId::A));
  EXPECT_FALSE(_side->Sending(ServerId::B));
  // Once the ingest is quiet the server stops.
  EXPECT_TRUE(test_support::WaitFor([&] { return !_side->Sending(ServerId::A); }, 5s));
  EXPECT_FALSE(_side->Sending(ServerId::A));
  done = true;
  listener.join();

  const rtp_peer::ReceiveSummary heard = back.Summary();
  EXPECT_GT(heard.packets, 50u);  // about a second of 10 ms packets
  EXPECT_EQ(heard.lost, 0u);
  EXPECT_GT(CheckTone(back.Audio(), 440).medianSnrDb, 60);

  const nlohmann::json verdict = _side->Verdict(ServerId::A);
  EXPECT_EQ(verdict["received"]["packets"], sent.packets);
  EXPECT_EQ(verdict["received"]["lost"], 0);
  EXPECT_EQ(verdict["received"]["duplicates"], 0);
  EXPECT_EQ(verdict["received"]["channels"], 2);
  EXPECT_EQ(verdict["sender_runs"], 1);

  _side->Stop();
  EXPECT_TRUE(std::filesystem::exists(_folder.Path() / "out" / "server-A.wav"));
  std::ifstream file(_folder.Path() / "out" / "server-A.json");
  EXPECT_EQ(nlohmann::json::parse(file)["received"]["packets"], sent.packets);
  EXPECT_FALSE(std::filesystem::exists(_folder.Path() / "out" / "server-B.wav"));
}

TEST_F(RtpSideTest, RtpOverTheLinkGoesBothWaysAsBinaryFrames) {
  RtpOffer offer;
  offer.streamingProtocol = "RtpOverTcp";
  RtpSideOptions rtp;
  rtp.signal = "index";
  rtp.ppm = 0;
  rtp.toneHz = 0;
  StartPair(offer, rtp);
  Login(ServerId::B);

  rtp_peer::RtpReceiver back({OfferFormat(offer, 2), true, 60});
  std::thread sender([&] {
    Stream(offer, 1.0, [&](const rtp_peer::Bytes& datagram) { _ingest.link.Send(EncodeBinaryFrame(datagram)); });
  });
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < end) {
    if (auto frame = _ingest.link.Read(50ms); frame && frame->kind == DecodedFrame::Kind::Binary) {
      back.OnDatagram(frame->attachment.data(), frame->attachment.size());
    }
  }
  sender.join();

  EXPECT_GT(back.Summary().packets, 30u);
  EXPECT_EQ(back.Summary().patternMismatches, 0u);
  EXPECT_EQ(back.Summary().ssrcs, std::set<uint32_t>{0});
  const nlohmann::json verdict = _side->Verdict(ServerId::B);
  EXPECT_TRUE(verdict["over_link"].get<bool>());
  EXPECT_EQ(verdict["received"]["packets"], 100);
  EXPECT_EQ(_side->PacketsReceived(ServerId::A), 0u);
}

TEST(RtpSideToneCheck, MeasuresTheToneAndFailsOnGaps) {
  rtp_peer::WavAudio audio{48000, 1, {}};
  for (int n = 0; n < 48000; ++n) audio.samples.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * n / 48000.0 + 0.3)));
  ToneCheck clean = CheckTone(audio, 1000, 0);
  EXPECT_EQ(clean.blocks, 10u);
  EXPECT_GT(clean.minSnrDb, 120);
  EXPECT_NEAR(clean.levelDb, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.01);
  // 16-bit quantisation of a -6 dB tone: about 92 dB.
  for (float& sample : audio.samples) sample = std::round(sample * 32768) / 32768;
  EXPECT_NEAR(CheckTone(audio, 1000, 0).medianSnrDb, 92, 2);
  // A 5 ms gap spoils its block.
  std::fill(audio.samples.begin() + 24000, audio.samples.begin() + 24240, 0.0f);
  EXPECT_LT(CheckTone(audio, 1000, 0).minSnrDb, 20);
}

// A tone 60 ppm high: the exact fit takes the pitch for noise, the drifting fit does not but
// still fails a click, and the frequency offset reads the 60 ppm.
TEST(RtpSideToneCheck, DriftingFitTellsClicksFromPitch) {
  rtp_peer::WavAudio audio{48000, 1, {}};
  const double ppm = 60;
  for (int n = 0; n < 5 * 48000; ++n) {
    audio.samples.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * (1 + ppm * 1e-6) * n / 48000.0)));
  }
  EXPECT_LT(CheckTone(audio, 440, 0).minSnrDb, 55);
  EXPECT_GT(CheckTone(audio, 440, 0, ToneFit::Drifting).minSnrDb, 100);
  EXPECT_GT(CheckTone(audio, 440, 0, ToneFit::Drifting, 0.01).minSnrDb, 100);  // 4.4 cycles a block
  EXPECT_NEAR(ToneFrequencyOffsetPpm(audio, 440, 1, 4), ppm, 0.1);
  EXPECT_NEAR(ToneFrequencyOffsetPpm(audio, 440, 0, 100), ppm, 0.1);  // to the end
  EXPECT_EQ(ToneFrequencyOffsetPpm(audio, 440, 2, 2.1), 0);          // one step only
  audio.samples[3 * 48000 + 1234] += 0.1f;
  EXPECT_LT(CheckTone(audio, 440, 0, ToneFit::Drifting).minSnrDb, 55);
  EXPECT_LT(CheckTone(audio, 440, 0, ToneFit::Drifting, 0.01).minSnrDb, 45);
}

}  // namespace
}  // namespace fake_servers
