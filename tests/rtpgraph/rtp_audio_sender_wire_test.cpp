// Our senders' streams as the RTP test peer receives them on loopback: PCM bit-exact, compressed
// PCM and Opus decoded, no loss and no sequence or timestamp error.

#include <gtest/gtest.h>

#include <cmath>

#include "media/buffers/audio_buffer.h"
#include "rtpgraph/send/create_rtp_audio_sender.h"
#include "support/sender_fixture.h"

// The test peer's receiver.
#include "rtp_receiver.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;

struct WireCase {
  const char* name;
  AudioFormat format;
  rtp_peer::Codec peerCodec;
  uint32_t peerFrameMs;  // the packet length, or the encoded frame length
  bool bitExact;         // the index pattern comes back sample for sample
  int32_t protocolVersion = 5;
};

class RtpAudioSenderWireTest : public rtp_graph_test::SenderFixture {};

TEST_F(RtpAudioSenderWireTest, TestPeerReceivesEveryStreamWhole) {
  const WireCase cases[] = {
      {"PCM16", AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2), rtp_peer::Codec::Pcm16, 10, true},
      {"PCM32Float", AudioFormat(AudioCodecType::PCM32Float, 48000, 2), rtp_peer::Codec::PcmFloat, 10, true},
      {"PCM24 at protocol 1, most significant byte first", AudioFormat(AudioCodecType::PCM24Fixed, 48000, 2),
       rtp_peer::Codec::Pcm24, 4, true, 1},
      {"compressed PCM", rtp_graph_test::CompressedPcmFormat(2, 5), rtp_peer::Codec::CompressedPcm, 5, true},
      {"Opus", rtp_graph_test::OpusFormat(2, media::kOpusFrameSize20Ms, 64000, true), rtp_peer::Codec::Opus, 20,
       false},
  };
  for (const WireCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto sender = Network::CreateRtpAudioSender(registry, {}, test.format, L"Wire", *loop);
    auto setup = Setup(test.format, test.peerFrameMs);
    setup.ProtocolVersion = test.protocolVersion;
    ASSERT_TRUE(sender->Init(setup).IsOk());
    // One second in 10 ms buffers of interleaved float, as a capture device delivers it.
    const auto bufferFormat = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 48000, 2);
    for (uint64_t start = 0; start < 48000; start += 480) {
      std::vector<float> frames = rtp_graph_test::IndexFrames(start, 480, 2);
      if (!test.bitExact) {
        for (size_t s = 0; s < frames.size(); ++s) {
          frames[s] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(start + s / 2) / 48000));
        }
      }
      sender->Write(media::AudioBufferPtr::FromFloat(bufferFormat, frames.data(), 480, 480));
    }
    rtp_peer::ReceiverOptions options;
    options.format.codec = test.peerCodec;
    options.format.packetMs = test.peerFrameMs;
    options.format.protocolVersion = test.protocolVersion;
    options.checkIndexPattern = test.bitExact;
    rtp_peer::RtpReceiver receiver(options);
    for (const auto& datagram : first.Take()) receiver.OnDatagram(datagram.bytes.data(), datagram.bytes.size());
    const rtp_peer::ReceiveSummary summary = receiver.Summary();
    EXPECT_GT(summary.packets, 0u);
    EXPECT_EQ(summary.packets, summary.datagrams);
    EXPECT_EQ(summary.lost + summary.duplicates + summary.reordered, 0u);
    EXPECT_EQ(summary.wrongPayloadType + summary.badPayload + summary.timestampJumps, 0u);
    EXPECT_EQ(summary.patternMismatches, 0u);
    EXPECT_GE(summary.framesDecoded, 48000u - 960u);
  }
}

}  // namespace
