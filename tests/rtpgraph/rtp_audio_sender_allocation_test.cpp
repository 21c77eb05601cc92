// A sender with two server addresses allocates nothing per packet on the thread that writes to
// it, as a capture device's thread does: each packet goes to both sockets, sent on the caller's
// thread or queued for the socket loop, and both destinations receive every packet in order.

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "rtpgraph/send/create_rtp_audio_sender.h"
#include "support/allocation_counter.h"
#include "support/sender_fixture.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;

constexpr uint64_t kFramesPerPacket = 240;  // 5 ms at 48 kHz, one payload of 16-bit stereo
constexpr int kWarmUpPackets = 100;
constexpr int kCountedPackets = 500;

class RtpAudioSenderAllocationTest : public rtp_graph_test::SenderFixture {};

TEST_F(RtpAudioSenderAllocationTest, APacketToTwoDestinationsAllocatesNothingOnTheWritingThread) {
  const struct {
    const char* name;
    bool syncSend;
  } cases[] = {{"sent on the caller's thread", true}, {"queued for the socket loop", false}};
  const AudioFormat format(AudioCodecType::PCM16Fixed, 48000, 2);
  const std::vector<float> silence(kFramesPerPacket, 0.0f);
  const std::vector<const float*> channels{silence.data(), silence.data()};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto sender = Network::CreateRtpAudioSender(registry, {}, format, L"Test", *loop);
    Network::RtpSenderSetup setup = Setup(format, 5);
    setup.Address2 = second.Address();
    setup.BindAddress2 = Network::SockAddr(L"127.0.0.1", 0);
    setup.SyncSend = test.syncSend;
    // Room for every packet, so that a socket loop slower than the writes drops none.
    setup.SendQueueLength = kWarmUpPackets + kCountedPackets;
    ASSERT_TRUE(sender->Init(setup).IsOk());

    test_support::AllocationWindow window;
    uint64_t counted = 0;
    std::vector<rtp_graph_test::Datagram> received[2];
    for (int i = 0; i < kWarmUpPackets + kCountedPackets; ++i) {
      {
        const test_support::ThisThreadAllocations write;
        sender->Write(std::span<const float* const>(channels), kFramesPerPacket);
        if (i >= kWarmUpPackets) counted += write.Count();
      }
      // Paced as a capture device paces its packets: each has arrived before the next is made.
      for (int k = 0; k < 2; ++k) {
        auto datagrams = (k == 0 ? first : second).Take(std::chrono::seconds(2), 1);
        ASSERT_EQ(datagrams.size(), 1u) << "packet " << i << " to destination " << k;
        received[k].push_back(std::move(datagrams[0]));
      }
    }
    const auto threads = window.Stop();
    EXPECT_EQ(counted, 0u) << test_support::DescribeAllocations(threads, {"rtpgraph_tests"});
    for (const auto& datagrams : received) {
      for (size_t i = 0; i < datagrams.size(); ++i) ASSERT_EQ(datagrams[i].Sequence(), i);
    }
    sender->Deinit();
  }
}

}  // namespace
