// The PCM and compressed senders on loopback: packet sizes and counts by format and packet
// length, header fields, the sockets Init opens and its errors, fragments of a large encoded
// frame, the packet pipe.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <span>

#include "links/packet_pipe_manager.h"
#include "media/buffers/audio_buffer.h"
#include "net/rtp/rtp_payload_types.h"
#include "rtpgraph/send/create_rtp_audio_sender.h"
#include "support/sender_fixture.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;
using rtp_graph_test::Datagram;
using rtp_graph_test::IndexFrames;

class RtpAudioSenderTest : public rtp_graph_test::SenderFixture {
 protected:
  // The format decides which sender is built, PCM or compressed, and a default format gives none.
  // The result still needs Init before it is written to.
  std::unique_ptr<Network::IRtpAudioSender> Make(const AudioFormat& format) {
    return Network::CreateRtpAudioSender(registry, {}, format, L"Test", *loop);
  }
};

// Writes frames [first, first + frames) of the index pattern as one float array per channel.
void WriteIndex(Network::IRtpAudioSender& sender, uint64_t first, uint64_t frames, uint32_t channels) {
  // The pattern comes interleaved and Write wants one array per channel, so sample c of frame n
  // moves from n * channels + c to planes[c][n]. Passing the running frame number as `first` makes
  // successive writes continue one pattern.
  const std::vector<float> interleaved = IndexFrames(first, frames, channels);
  std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
  for (uint64_t n = 0; n < frames; ++n) {
    for (uint32_t c = 0; c < channels; ++c) planes[c][n] = interleaved[n * channels + c];
  }
  // These point into `planes`, which stays alive and unchanged until Write returns.
  std::vector<const float*> arrays;
  for (const auto& plane : planes) arrays.push_back(plane.data());
  sender.Write(std::span<const float* const>(arrays), frames);
}

struct PcmCase {
  const char* name;
  AudioCodecType type;
  uint32_t packetMs;
  // The smaller of the packet length and what fits in 1420 bytes of payload. At 48 kHz, 10 ms of
  // 24-bit stereo is 480 frames of 6 bytes, far too much, so 236 frames go into each packet.
  uint64_t framesPerPacket;
  // The 12-byte RTP header plus the samples: 12 + 240 * 4 = 972 and 12 + 236 * 6 = 1428.
  size_t packetBytes;
};

TEST_F(RtpAudioSenderTest, PcmPacketsHoldOnePacketLengthOrWhatFitsOnePayload) {
  const PcmCase cases[] = {
      {"16-bit stereo, 5 ms", AudioCodecType::PCM16Fixed, 5, 240, 972},
      {"24-bit stereo, 10 ms: 1420 / 6 frames", AudioCodecType::PCM24Fixed, 10, 236, 1428},
  };
  for (const PcmCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto sender = Make(AudioFormat(test.type, 48000, 2));
    ASSERT_TRUE(sender->Init(Setup(AudioFormat(test.type, 48000, 2), test.packetMs)).IsOk());
    WriteIndex(*sender, 0, 1000, 2);
    const std::vector<Datagram> packets = first.Take();
    // Whole packets only: 1000 / 240 and 1000 / 236 both give 4, with 40 and 56 frames left over.
    const uint64_t full = 1000 / test.framesPerPacket;
    ASSERT_EQ(packets.size(), full);
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].bytes.size(), test.packetBytes);
      EXPECT_EQ(packets[i].Sequence(), i);
      EXPECT_EQ(packets[i].Timestamp(), i * test.framesPerPacket);
      // For the first destination the SSRC is the destination's port number.
      EXPECT_EQ(packets[i].Ssrc(), first.Port());
      EXPECT_EQ(packets[i].PayloadType(), Network::kPayloadTypeAgreed);
    }
    // The frames left over wait in the next packet, which the next write completes.
    const uint64_t kept = 1000 - full * test.framesPerPacket;
    // Writes just what is missing, 200 frames in the 16-bit case and 180 in the 24-bit one. A
    // sender that dropped the remainder would send no packet here.
    WriteIndex(*sender, 1000, test.framesPerPacket - kept, 2);
    const std::vector<Datagram> next = first.Take();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].Timestamp(), full * test.framesPerPacket);
    EXPECT_EQ(next[0].bytes.size(), test.packetBytes);
    // This packet joins two writes. In the 16-bit case it holds frames 960 to 1199, the first 40
    // of them from the earlier write, so a gap or a repeat at the seam shows.
    if (test.type == AudioCodecType::PCM16Fixed) {
      // Little-endian 16-bit samples of the pattern, frame after frame.
      const std::vector<float> expected = IndexFrames(full * test.framesPerPacket, test.framesPerPacket, 2);
      for (size_t s = 0; s < expected.size(); ++s) {
        // The samples start after the 12 header bytes, low byte first. The cast to 16 bits
        // restores the sign that the integer arithmetic lost.
        const auto sample = static_cast<int16_t>(next[0].bytes[12 + 2 * s] | next[0].bytes[13 + 2 * s] << 8);
        ASSERT_EQ(sample, static_cast<int16_t>(expected[s] * 32768.0f)) << "sample " << s;
      }
    }
  }
}

TEST_F(RtpAudioSenderTest, InitRefusals) {
  auto noDestination = Setup(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2));
  noDestination.Address1 = Network::SockAddr();
  struct Case {
    const char* name;
    // Selects the sender that Make builds, while the setup's own format goes to Init. The two
    // differ on purpose in the cases that give a sender the wrong kind of format.
    AudioFormat senderFormat;
    Network::RtpSenderSetup setup;
    // Only the beginning of the message is compared, so details after it may vary.
    const wchar_t* textStart;
  };
  const Case cases[] = {
      {"neither destination nor pipe", AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2), noDestination,
       L"Couldn't open any of the requested sockets"},
      {"8-bit PCM", AudioFormat(AudioCodecType::PCM8FixedU, 48000, 2),
       Setup(AudioFormat(AudioCodecType::PCM8FixedU, 48000, 2)), L"Can't init RtpAudioSenderPcm"},
      {"compressed format given to the PCM sender", AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2),
       Setup(rtp_graph_test::CompressedPcmFormat(2, 1)), L"Can't init RtpAudioSenderPcm"},
      {"PCM given to the compressed sender", rtp_graph_test::CompressedPcmFormat(2, 1),
       Setup(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2)), L"Can't init RtpAudioSenderCompressed"},
      {"a rate no buffer is sized for", AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2),
       Setup(AudioFormat(AudioCodecType::PCM16Fixed, 4294967295u, 2)),
       L"Can't initialize RtpAudioSender: rate or channels beyond the media limits"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto sender = Make(test.senderFormat);
    ASSERT_TRUE(sender);
    ErrInfo result = sender->Init(test.setup);
    EXPECT_FALSE(result.IsOk());
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // test for a prefix.
    EXPECT_EQ(result.GetErrorText().rfind(test.textStart, 0), 0u) << result.GetText();
    result.MarkHandled();
  }
  // A default format is refused earlier than the cases above: the factory returns no sender, so
  // there is nothing to call Init on.
  EXPECT_FALSE(Make(AudioFormat()));
}

TEST_F(RtpAudioSenderTest, OnlyTheSecondDestinationOpensSocketOneWithSsrcZeroFromAnyPort) {
  auto setup = Setup(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 1));
  setup.Address1 = Network::SockAddr();
  setup.Address2 = second.Address();
  // The bind port is replaced by 0: binding to the collector's own port would fail.
  setup.BindAddress2 = Network::SockAddr(L"127.0.0.1", second.Port());
  auto sender = Make(setup.RtpFormat);
  ASSERT_TRUE(sender->Init(setup).IsOk());
  WriteIndex(*sender, 0, 480, 1);
  const std::vector<Datagram> packets = second.Take();
  ASSERT_EQ(packets.size(), 1u);
  // The SSRC is 0 when the second destination is the only one, unlike the port number that the
  // first destination gets.
  EXPECT_EQ(packets[0].Ssrc(), 0u);
  EXPECT_NE(packets[0].sourcePort, second.Port());
  // A short wait is enough to show that nothing went to the address that was left empty.
  EXPECT_TRUE(first.Take(std::chrono::milliseconds(10)).empty());
}

TEST_F(RtpAudioSenderTest, BothDestinationsGetTheSamePackets) {
  auto setup = Setup(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2));
  setup.Address2 = second.Address();
  auto sender = Make(setup.RtpFormat);
  ASSERT_TRUE(sender->Init(setup).IsOk());
  WriteIndex(*sender, 0, 960, 2);
  const std::vector<Datagram> toFirst = first.Take();
  const std::vector<Datagram> toSecond = second.Take();
  ASSERT_EQ(toFirst.size(), 2u);
  ASSERT_EQ(toSecond.size(), 2u);
  // Whole datagrams are compared, so sequence number, timestamp and SSRC must agree as well as the
  // samples.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(toFirst[i].bytes, toSecond[i].bytes);
}

TEST_F(RtpAudioSenderTest, WritesOfChangingLengthWithoutPacketLengthNeverStall) {
  // Without a packet length each write sets the packet size, so a packet begun by one write can
  // be full for another: it goes out full, and the timestamps still count every frame sent.
  auto setup = Setup(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2), std::nullopt);
  auto sender = Make(setup.RtpFormat);
  ASSERT_TRUE(sender->Init(setup).IsOk());
  uint64_t written = 0;
  // The lengths go up and down around the 355 stereo frames (1420 / 4) that fill one payload: 500
  // is more than a packet can hold, 355 fills one exactly, and 7 follows at the end.
  for (uint64_t frames : {500u, 50u, 200u, 100u, 355u, 7u}) {
    WriteIndex(*sender, written, frames, 2);
    written += frames;
  }
  const std::vector<Datagram> packets = first.Take();
  ASSERT_FALSE(packets.empty());
  uint64_t sent = 0;
  for (const Datagram& packet : packets) {
    // Each timestamp must equal the frames carried by the packets before it, so frames that are
    // lost or counted twice between packets show at once.
    EXPECT_EQ(packet.Timestamp(), sent);
    EXPECT_LE(packet.bytes.size(), 12u + 1420u);
    // A frame of 16-bit stereo takes 4 bytes after the 12 of the header.
    sent += (packet.bytes.size() - 12) / 4;
  }
  // Not an equality, because the last frames may still wait in a packet that is not full.
  EXPECT_LE(sent, written);
}

// Noise at the highest bit rate in 120 ms frames: each frame as large as the 3000 bytes allowed.
std::unique_ptr<Network::IRtpAudioSender> WriteLargeOpusFrames(
    std::function<std::unique_ptr<Network::IRtpAudioSender>(const AudioFormat&)> make, int frames) {
  // `make` must return a sender that is already initialized, since the write follows directly. A
  // frame of 120 ms at 48 kHz has 5760 samples per channel.
  const AudioFormat format = rtp_graph_test::OpusFormat(2, media::kOpusFrameSize120Ms, 510000, true, 3000);
  auto sender = make(format);
  const std::vector<float> noise = rtp_graph_test::NoiseFrames(5760 * frames, 2);
  const auto bufferFormat = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 48000, 2);
  // A writable copy for the buffer to be made from; it lives until Write has returned.
  std::vector<float> copy = noise;
  sender->Write(media::AudioBufferPtr::FromFloat(bufferFormat, copy.data(), 5760 * frames, 5760 * frames));
  // Handed back so that the caller decides when the sender ends.
  return sender;
}

TEST_F(RtpAudioSenderTest, LargeEncodedFrameGoesOutInFragmentsOfOneTimestamp) {
  auto sender = WriteLargeOpusFrames(
      [&](const AudioFormat& format) {
        auto made = Make(format);
        EXPECT_TRUE(made->Init(Setup(format)).IsOk());
        return made;
      },
      2);
  const std::vector<Datagram> packets = first.Take();
  // A payload takes at most 1452 bytes here. A frame above 2904 and up to 3000 bytes needs three
  // of them, and two frames make six packets.
  ASSERT_EQ(packets.size(), 6u);
  size_t frameBytes = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].Sequence(), i);
    // All fragments of a frame carry the timestamp of its start, while the sequence number goes up
    // with every packet. The second frame starts 5760 samples later.
    EXPECT_EQ(packets[i].Timestamp(), i < 3 ? 0u : 5760u);
    EXPECT_TRUE(packets[i].Extension());
    EXPECT_EQ(packets[i].PayloadType(), Network::kPayloadTypeOpus);
    // Index and count of the fragment.
    EXPECT_EQ(packets[i].bytes[17], i % 3);
    // The 12-byte RTP header is followed by 4 bytes of extension header and 4 of extension data,
    // in which bytes 16 and 17 hold the index and 18 and 19 the count, high byte first. The low
    // bytes are enough for values this small.
    EXPECT_EQ(packets[i].bytes[19], 3);
    // The payload starts at byte 20, after the header and the extension. Only the first frame is
    // added up.
    if (i < 3) frameBytes += packets[i].bytes.size() - 20;
  }
  // Above two full payloads, so the third fragment is really needed.
  EXPECT_GT(frameBytes, 2 * 1452u);
  EXPECT_LE(frameBytes, 3000u);
}

TEST_F(RtpAudioSenderTest, OverThePipeAFrameTravelsWholeWithSsrcZero) {
  struct Taker final : Network::IPacketPipeReceiver {
    virtual ~Taker() = default;
    // Moves the packet out of the caller's reference, so it stays valid in the list after the
    // call.
    void OnPipePacket(Network::PacketPtr& packet) override { packets.push_back(std::move(packet)); }
    std::vector<Network::PacketPtr> packets;
  } taker;
  Network::PacketPipeManager pipes;
  // The name must be the one given to SetPipe below, as it is what joins the sender to this
  // receiver.
  const auto pipe = pipes.RegisterReceiver(L"to-server", &taker);
  pipe->AddReceiver(&taker, &taker);

  auto sender = WriteLargeOpusFrames(
      [&](const AudioFormat& format) {
        auto setup = Setup(format);
        setup.SetPipe(&pipes, L"to-server");
        auto made = Make(format);
        EXPECT_TRUE(made->Init(setup).IsOk());
        return made;
      },
      1);
  // The same kind of frame takes three datagrams on a socket; through the pipe it is one packet.
  ASSERT_EQ(taker.packets.size(), 1u);
  EXPECT_GT(taker.packets[0]->GetSize(), 12u + 2 * 1452u);
  // The SSRC occupies bytes 8 to 11 of the header, and its lowest byte is checked.
  EXPECT_EQ(taker.packets[0]->GetData()[11], 0);
  // This bit announces a header extension. A frame that is not split has no fragment index to
  // carry.
  EXPECT_EQ(taker.packets[0]->GetData()[0] & 0x10, 0);
  EXPECT_TRUE(first.Take(std::chrono::milliseconds(10)).empty());
  // The sender goes first, so nothing can write to the pipe while the receiver is released.
  sender.reset();
  pipe->ReleaseReceiver(&taker);
}

}  // namespace
