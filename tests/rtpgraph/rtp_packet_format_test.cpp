// The bytes of RTP audio packets as the senders write them: header fields and counters, the PCM
// payload's byte order, fragments of encoded frames and the reader's completeness rule; and the
// same packets against the RTP test peer, written apart from this code, bit for bit both ways.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include "media/audio_sample_traits.h"
#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_payload_types.h"
#include "rtpgraph/format/encoded_frame_fragments.h"
#include "rtpgraph/format/pcm_payload.h"
#include "rtpgraph/format/rtp_send_counters.h"
#include "support/rtp_packets.h"

// The test peer's own code.
#include "pcm_coding.h"
#include "rtp_packetizer.h"
#include "rtp_receiver.h"

namespace {

using Network::Packet;
using Network::PacketPtr;
using rtp_graph_test::Bytes;
using rtp_graph_test::SendThrough;

// The sequence number moves with StampHeader and the timestamp with AddFrames, so a header shows
// the frames added before it was stamped. Reset returns both to zero.
TEST(RtpPacketFormatTest, SequenceWrapsWhileTheTimestampCountsFrames) {
  Network::RtpSendCounters counters;
  uint8_t header[12] = {};
  counters.StampHeader(header, 0);
  EXPECT_EQ(Network::GetSequenceNumber(header), 0);
  EXPECT_EQ(Network::GetTimestamp(header), 0u);
  counters.AddFrames(480);
  // Packet 0 was stamped above, so the loop makes 65535 more stamps and the last one carries
  // 65535, the largest 16-bit number.
  for (int packet = 1; packet < 65536; ++packet) {
    counters.StampHeader(header, 0);
    counters.AddFrames(480);
  }
  EXPECT_EQ(Network::GetSequenceNumber(header), 65535);
  counters.StampHeader(header, 0);
  EXPECT_EQ(Network::GetSequenceNumber(header), 0);
  // 65536 × 480 is 31,457,280, well inside 32 bits, so the sequence number's return to 0 must
  // leave the timestamp counting on.
  EXPECT_EQ(Network::GetTimestamp(header), 65536u * 480u);
  counters.Reset();
  counters.StampHeader(header, 0);
  EXPECT_EQ(Network::GetSequenceNumber(header), 0);
  EXPECT_EQ(Network::GetTimestamp(header), 0u);
}

TEST(RtpPacketFormatTest, SsrcIsTheFirstDestinationPortOrZeroOverAPipe) {
  Network::RtpTransportParams udp;
  udp.SetUdp(L"127.0.0.1", L"127.0.0.3", 5004);
  Network::RtpTransportParams pipe;
  pipe.UseTcp = true;
  const struct {
    // A reference member: udp and pipe must stay alive as long as the table that points at them.
    const Network::RtpTransportParams& transport;
    // Port 5004 is 0x138C, so in network byte order the four SSRC bytes are 00 00 13 8C.
    Bytes ssrc;
  } cases[] = {{udp, {0x00, 0x00, 0x13, 0x8C}}, {pipe, {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    Network::RtpSendCounters counters;
    PacketPtr packet = Network::CreateRtpAudioPacket(Network::kPayloadTypeAgreed, 0);
    counters.StampHeader(packet->GetData(), Network::RtpStreamSsrc(c.transport));
    // Comparing all twelve bytes at once also pins what is not set: 0x80 is RTP version 2 with no
    // padding, extension or contributing sources, and the payload type byte has a clear marker
    // bit.
    EXPECT_EQ(Bytes(packet->GetData(), packet->GetData() + 12),
              (Bytes{0x80, Network::kPayloadTypeAgreed, 0, 0, 0, 0, 0, 0, c.ssrc[0], c.ssrc[1], c.ssrc[2], c.ssrc[3]}));
  }
}

TEST(RtpPacketFormatTest, ThreeByteSamplesGoMostSignificantByteFirstAtVersionsZeroAndOne) {
  // Two writes of two stereo frames each; sample k is 0x10203 * (k + 1) as LSB-first bytes.
  auto frames = [](int first) {
    Bytes bytes;
    for (int k = first; k < first + 4; ++k) {
      // The three bytes of each value differ, so a wrong order cannot pass unnoticed. Sample 0 is
      // 0x010203, stored as 03 02 01 and expected as 01 02 03 when swapped; sample 7 is 0x081018.
      const uint32_t value = 0x010203u * static_cast<uint32_t>(k + 1);
      for (const int shift : {0, 8, 16}) bytes.push_back(uint8_t(value >> shift));
    }
    return bytes;
  };
  // The swap depends on both codec type and version: PCM24Fixed swaps at versions 0 and 1 but not
  // at 2, while at version 1 the M type swaps and the P type does not.
  const struct {
    media::AudioCodecType type;
    int32_t version;
    bool msbFirst;
  } cases[] = {
      {media::AudioCodecType::PCM24Fixed, 0, true},   {media::AudioCodecType::PCM24Fixed, 1, true},
      {media::AudioCodecType::PCM24FixedM, 1, true},  {media::AudioCodecType::PCM24Fixed, 2, false},
      {media::AudioCodecType::PCM24FixedP, 1, false}, {media::AudioCodecType::PCM16Fixed, 1, false},
  };
  for (const auto& c : cases) {
    const media::AudioFormat format(c.type, 48000, 2);
    const bool swap = Network::PcmPayloadSwapsSampleBytes(format, c.version);
    EXPECT_EQ(swap, c.msbFirst) << static_cast<int>(c.type) << " v" << c.version;
    // The 16-bit row checks just the swap decision, because frames() builds three-byte samples and
    // the payload checks below count on that size.
    if (media::GetAudioSampleTraits(c.type).BytesPerSample != 3) continue;
    // 24 bytes hold both writes: 2 × 2 stereo frames × 6 bytes. The second write must land behind
    // the first, which is why its samples carry on at k = 4.
    PacketPtr packet = Network::CreateRtpAudioPacket(Network::kPayloadTypePcm24Stereo48k, 24);
    Network::AppendPcmFrames(*packet, frames(0).data(), 12, swap);
    Network::AppendPcmFrames(*packet, frames(4).data(), 12, swap);
    const Bytes payload(packet->GetData() + 12, packet->GetData() + packet->GetSize());
    // This has to stop the test on failure, since the loop below slices eight samples of three
    // bytes out of the payload.
    ASSERT_EQ(payload.size(), 24u);
    for (size_t k = 0; k < 8; ++k) {
      const uint32_t value = 0x010203u * static_cast<uint32_t>(k + 1);
      const Bytes expected = c.msbFirst ? Bytes{uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)}
                                        : Bytes{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
      EXPECT_EQ(Bytes(payload.begin() + 3 * k, payload.begin() + 3 * k + 3), expected) << "sample " << k;
    }
  }
  EXPECT_EQ(Network::PcmPayloadCodecType(media::AudioFormat(media::AudioCodecType::PCM24FixedM, 48000, 2)),
            media::AudioCodecType::PCM24Fixed);
}

// A frame is channels × bytes per sample, here 6 bytes, so 1440 bytes give 240 frames and 1441 are
// refused because one byte is left over. An empty payload is a valid zero frames, unlike a channel
// count of zero, which gives no value.
TEST(RtpPacketFormatTest, PcmReaderTakesWholeFramesOnly) {
  EXPECT_EQ(Network::PcmPayloadFrames(1440, 2, 3), 240u);
  EXPECT_EQ(Network::PcmPayloadFrames(0, 2, 3), 0u);
  EXPECT_EQ(Network::PcmPayloadFrames(1441, 2, 3), std::nullopt);
  EXPECT_EQ(Network::PcmPayloadFrames(1440, 0, 3), std::nullopt);
}

TEST(RtpPacketFormatTest, EncodedFramesAndTheirFragments) {
  // Up to 1460 bytes go whole behind the 12-byte header, making 1472. Above that each fragment has
  // 20 bytes of header and at most 1452 of data, so 1461 splits into 1452 + 9 and gives datagrams
  // of 1472 and 29. The 1452-byte frame stays whole although it is a multiple of the fragment
  // size.
  const struct {
    size_t frameBytes;
    bool overPipe;
    std::vector<size_t> datagrams;
  } cases[] = {
      {1460, false, {1472}},
      {1461, false, {1472, 29}},
      {2904, false, {1472, 1472, 20}},  // a multiple of 1452 ends with an empty fragment
      {1452, false, {1464}},
      {5000, true, {5012}},  // a pipe carries any frame whole
  };
  for (const auto& c : cases) {
    Bytes frame(c.frameBytes);
    // The pattern repeats after 256 bytes, and 1452 is not a multiple of 256, so full fragments
    // joined in the wrong order would not give the frame back.
    std::iota(frame.begin(), frame.end(), uint8_t{0});
    std::vector<PacketPtr> packets = rtp_graph_test::EncodedFramePackets(frame.data(), frame.size(), Network::kPayloadTypeCompressedPcm, c.overPipe);
    EXPECT_EQ(Network::EncodedFramePacketCount(c.frameBytes, c.overPipe), c.datagrams.size());
    ASSERT_EQ(packets.size(), c.datagrams.size()) << c.frameBytes;

    // The send step: every packet stamped in turn, the frame counted after the last one.
    Network::RtpSendCounters counters;
    // A non-zero start for both counters: 960 frames set the timestamp, and the seven throwaway
    // stamps below move the sequence number to 7 without touching the timestamp. A packet that
    // kept zeros in either field would then fail.
    counters.AddFrames(960);
    for (int earlier = 0; earlier < 7; ++earlier) counters.StampHeader(Bytes(12).data(), 5004);
    Bytes joined;
    for (size_t i = 0; i < packets.size(); ++i) {
      uint8_t* const header = packets[i]->GetData();
      counters.StampHeader(header, 5004);
      EXPECT_EQ(packets[i]->GetSize(), c.datagrams[i]);
      EXPECT_EQ(Network::GetPayloadType(header), Network::kPayloadTypeCompressedPcm);
      EXPECT_EQ(Network::GetSequenceNumber(header), 7 + i);
      // Fragments of one frame share a timestamp while their sequence numbers rise, because no
      // frames are counted between the stamps.
      EXPECT_EQ(Network::GetTimestamp(header), 960u);
      const bool fragmented = c.datagrams.size() > 1;
      // The extension bit tells a reader whether the data starts at byte 20 or, for a whole frame,
      // at byte 12.
      EXPECT_EQ(Network::GetExtension(header), fragmented);
      if (!fragmented) {
        joined.assign(header + 12, header + packets[i]->GetSize());
        continue;
      }
      // Index and count are 16-bit numbers, high byte first, at bytes 16 and 18 of the datagram.
      // The second of three fragments reads 0 1 0 0 0 1 0 3.
      EXPECT_EQ(Bytes(header + 12, header + 20),
                (Bytes{0, 1, 0, 0, 0, uint8_t(i), 0, uint8_t(c.datagrams.size())}));
      joined.insert(joined.end(), header + 20, header + packets[i]->GetSize());
    }
    counters.AddFrames(960);
    EXPECT_EQ(joined, frame) << c.frameBytes;
  }
}

TEST(RtpPacketFormatTest, AFrameIsCompleteWhenTheLastFragmentAndTheIndexSumAreThere) {
  // 4000 bytes split into 1452 + 1452 + 1096, three fragments whose indices add up to 0 + 1 + 2 =
  // 3.
  Bytes frame(4000);
  std::iota(frame.begin(), frame.end(), uint8_t{7});
  const std::vector<PacketPtr> packets = rtp_graph_test::EncodedFramePackets(frame.data(), frame.size(), Network::kPayloadTypeOpus, false);
  ASSERT_EQ(packets.size(), 3u);
  auto fragment = [&](size_t i) { return *Network::ReadRtpFragment(packets[i]->GetData(), packets[i]->GetSize()); };

  const struct {
    const char* name;
    std::vector<size_t> order;
    std::optional<size_t> completesAt;  // position in `order`
  } cases[] = {
      {"in order", {0, 1, 2}, 2},
      {"reordered, last first", {2, 0, 1}, 2},
      {"a repeated index cannot stand in for a missing one", {0, 0, 0, 2}, std::nullopt},
      {"one missing", {0, 2}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new assembler for each row, so fragments left from an unfinished row cannot complete the
    // next one.
    Network::RtpFragmentAssembler assembler;
    for (size_t k = 0; k < c.order.size(); ++k) {
      const auto whole = assembler.Add(99, fragment(c.order[k]));
      // An empty completesAt equals no k, so for those rows no Add may return a frame. In the
      // repeat row four fragments arrive, more than the three needed, but the indices add up to 2
      // and not 3.
      EXPECT_EQ(whole.has_value(), c.completesAt == k) << c.name << " at " << k;
      if (whole) {
        EXPECT_EQ(*whole, frame) << c.name;
      }
    }
  }

  // A fragment of the next timestamp drops the unfinished frame.
  Network::RtpFragmentAssembler assembler;
  // All three indices are seen across these calls, but index 0 came under timestamp 1 and the
  // others under 2, so neither timestamp has a whole frame.
  EXPECT_FALSE(assembler.Add(1, fragment(0)));
  EXPECT_FALSE(assembler.Add(2, fragment(1)));
  EXPECT_FALSE(assembler.Add(2, fragment(2)));
  // 19 bytes is one short of the 12-byte header plus the 8 bytes that describe a fragment.
  EXPECT_EQ(Network::ReadRtpFragment(packets[0]->GetData(), 19), std::nullopt);
}

TEST(RtpPacketFormatTest, TheTestPeersFragmentsAndOursAreTheSameBytes) {
  // The sizes give one whole packet, two fragments, two full fragments with an empty third, and
  // five fragments (4 × 1452 + 192).
  for (const size_t frameBytes : {size_t{900}, size_t{1461}, size_t{2904}, size_t{6000}}) {
    Bytes frame(frameBytes);
    std::iota(frame.begin(), frame.end(), uint8_t{3});
    rtp_peer::StreamFormat format;
    format.codec = rtp_peer::Codec::CompressedPcm;
    rtp_peer::RtpPacketizer peer({format, 5004, 0, 0});
    std::vector<rtp_peer::Bytes> theirs;
    peer.SendEncoded(frame, 480, theirs);

    // The packets match only if the counters do too: ours start at zero, and 5004 is handed to
    // both sides.
    Network::RtpSendCounters counters;
    const std::vector<Bytes> ours = SendThrough(
        counters, rtp_graph_test::EncodedFramePackets(frame.data(), frame.size(), Network::kPayloadTypeCompressedPcm, false), 5004);
    EXPECT_EQ(ours, theirs) << frameBytes;

    // The peer's datagrams through our reader give the frame back.
    Network::RtpFragmentAssembler assembler;
    // Each datagram overwrites this, so the check after the loop wants the frame to be completed
    // by the last datagram.
    std::optional<Bytes> whole;
    for (const rtp_peer::Bytes& datagram : theirs) {
      if (!Network::GetExtension(datagram.data())) {
        whole = Bytes(datagram.begin() + 12, datagram.end());
      } else {
        whole = assembler.Add(Network::GetTimestamp(datagram.data()),
                              *Network::ReadRtpFragment(datagram.data(), datagram.size()));
      }
    }
    EXPECT_EQ(whole, frame) << frameBytes;
  }
}

TEST(RtpPacketFormatTest, ThePeerReceivesOurPcmPacketsBitExact) {
  // Version 1 stereo 24-bit at 48 kHz, 10 ms packets: the peer's packetizer and ours from the same
  // samples, ours written from LSB-first bytes in two writes per packet.
  rtp_peer::StreamFormat format;
  format.codec = rtp_peer::Codec::Pcm24;
  format.protocolVersion = 1;
  std::vector<float> audio(3 * 480 * 2);
  // The values run from -1000/1024 to 1000/1024, so they stay below full scale and are exact in a
  // float. Sample 0 is -0.9765625 and sample 1 is 916/1024.
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>((static_cast<int>(i * 7919 % 2001) - 1000) / 1024.0);
  rtp_peer::RtpPacketizer peer({format, 5004, 0, 0});
  std::vector<rtp_peer::Bytes> theirs;
  peer.Write(audio.data(), 3 * 480, theirs);
  ASSERT_EQ(theirs.size(), 3u);

  Bytes lsbFirst(audio.size() * 3);
  // Our side takes its 24-bit values from the peer's encoder, so it has no float conversion of its
  // own that could differ in rounding.
  rtp_peer::EncodeSamples(rtp_peer::Codec::Pcm24, false, audio.data(), audio.size(), lsbFirst.data());
  const media::AudioFormat ourFormat(media::AudioCodecType::PCM24Fixed, 48000, 2);
  const bool swap = Network::PcmPayloadSwapsSampleBytes(ourFormat, 1);
  std::vector<PacketPtr> packets;
  for (size_t p = 0; p < 3; ++p) {
    PacketPtr packet = Network::CreateRtpAudioPacket(Network::kPayloadTypePcm24Stereo48k, 480 * 6);
    const uint8_t* const first = lsbFirst.data() + p * 480 * 6;
    // Both writes end on a frame boundary: 1200 and 1680 bytes fill the 2880 of 480 stereo frames
    // at 6 bytes each. The uneven split shows that write sizes leave no trace in the packet.
    Network::AppendPcmFrames(*packet, first, 200 * 6, swap);
    Network::AppendPcmFrames(*packet, first + 200 * 6, 280 * 6, swap);
    packets.push_back(std::move(packet));
  }
  Network::RtpSendCounters counters;
  const std::vector<Bytes> ours = SendThrough(counters, std::move(packets), 5004, 480);
  EXPECT_EQ(ours, theirs);

  rtp_peer::ReceiverOptions options;
  options.format = format;
  rtp_peer::RtpReceiver receiver(options);
  for (const Bytes& datagram : ours) receiver.OnDatagram(datagram.data(), datagram.size());
  const rtp_peer::ReceiveSummary summary = receiver.Summary();
  EXPECT_EQ(summary.packets, 3u);
  // These are counts, so a sum of zero means that each of the four is zero. No timestamp jump
  // means the packets lie 480 frames apart.
  EXPECT_EQ(summary.lost + summary.badPayload + summary.wrongPayloadType + summary.timestampJumps, 0u);
  EXPECT_EQ(summary.framesDecoded, 3u * 480u);
}

}  // namespace
