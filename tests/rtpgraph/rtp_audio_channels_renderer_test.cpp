// The channels renderer: one RTP frame per tick of its clock at the stream's frame rate, sent
// whether or not any channel was written; channels written apart arrive in the frames; a sender
// of a channels stream runs its own renderer.

#include <gtest/gtest.h>

#include "foundation/time/clock.h"
#include "net/loop/net_manager_interface.h"
#include "rtpgraph/send/create_rtp_audio_sender.h"
#include "rtpgraph/send/rtp_audio_channels_renderer.h"
#include "support/sender_fixture.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;

class RtpAudioChannelsRendererTest : public rtp_graph_test::SenderFixture {
 protected:
  Network::RtpSenderSetup ChannelsSetup(uint32_t rate, uint32_t channels, uint32_t packetMs) {
    auto setup = Setup(AudioFormat(AudioCodecType::PCM16Fixed, rate, channels), packetMs);
    setup.ReceiverSyncMode = ReceiverSyncMode::Channels;
    return setup;
  }
};

TEST_F(RtpAudioChannelsRendererTest, OneFrameGoesOutOnEveryTickWithoutAnyWrite) {
  struct Case {
    uint32_t rate;
    uint32_t packetMs;
    size_t ticksPerSecond;
  };
  for (const Case& test : {Case{48000, 10, 100}, Case{16000, 20, 50}}) {
    SCOPED_TRACE(test.rate);
    foundation::ManualClock clock;
    foundation::ScopedClock scopedClock{clock};
    // A socket loop of the case's own: its thread reads the clock in force, so it runs only
    // within the clock's life.
    const auto caseLoop = Network::INetManager::Create(L"RtpSenderTest", true, 0, false);
    const auto setup = ChannelsSetup(test.rate, 1, test.packetMs);
    // The sender itself sends as it is written; the renderer paces it.
    auto plain = setup;
    plain.ReceiverSyncMode = ReceiverSyncMode::Bypass;
    auto sender = Network::CreateRtpAudioSender(registry, {}, setup.RtpFormat, L"Channels", *caseLoop);
    ASSERT_TRUE(sender->Init(plain).IsOk());
    Network::RtpAudioChannelsRenderer renderer(registry, L"Channels.Sender", sender.get(), nullptr,
                                               Network::ISyncManager::kTypeExternalTick);
    ASSERT_TRUE(renderer.Init(setup).IsOk());
    uint64_t none = 0;
    renderer.WriteChannel(nullptr, none, 0);  // nothing to write: nothing happens
    for (int ms = 0; ms < 1000; ++ms) {
      clock.AdvanceMs(1);
      renderer.GetSyncManager().Tick();
    }
    renderer.Deinit();
    const auto packets = first.Take();
    // The first tick comes at the first reading, then one per frame.
    EXPECT_EQ(packets.size(), test.ticksPerSecond);
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].Timestamp(), i * test.rate * test.packetMs / 1000);
    }
    renderer.GetSyncManager().Tick();
    EXPECT_TRUE(first.Take(std::chrono::milliseconds(10)).empty());
  }
}

TEST_F(RtpAudioChannelsRendererTest, RefusesWhatItsClockCannotTick) {
  auto sender = Network::CreateRtpAudioSender(registry, {}, AudioFormat(AudioCodecType::PCM16Fixed, 48000, 1),
                                              L"Channels", *loop);
  for (auto setup : {ChannelsSetup(800, 1, 10), ChannelsSetup(48000, 1, 0)}) {
    Network::RtpAudioChannelsRenderer renderer(registry, L"Channels.Sender", sender.get(), nullptr,
                                               Network::ISyncManager::kTypeExternalTick);
    ErrInfo result = renderer.Init(setup);
    EXPECT_FALSE(result.IsOk());
    result.MarkHandled();
  }
}

TEST_F(RtpAudioChannelsRendererTest, AChannelsStreamSenderPacesItsChannelsOnItsOwnClock) {
  const auto setup = ChannelsSetup(48000, 2, 5);
  auto sender = Network::CreateRtpAudioSender(registry, {}, setup.RtpFormat, L"Channels", *loop);
  ASSERT_TRUE(sender->Init(setup).IsOk());
  // Channel 1 alone is written; channel 0 stays what the buffer yields when it is empty.
  std::vector<float> loud(240, 0.5f);
  uint64_t frames = loud.size();
  sender->WriteChannel(loud.data(), frames, 1);
  // The renderer's clock sends a packet every 5 ms; a second is plenty for 20.
  const std::vector<rtp_graph_test::Datagram> packets = first.Take(std::chrono::seconds(1), 20);
  sender->Deinit();
  ASSERT_GE(packets.size(), 20u);
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].bytes.size(), 12u + 240u * 4u);
    EXPECT_EQ(packets[i].Timestamp(), i * 240);
  }
}

}  // namespace
