// tshark reads the RTP test peer's packets as RTP with the fields the peer wrote (slow: tshark
// takes seconds to start).

#include <gtest/gtest.h>


#include "pcap_file.h"
#include "rtp_packetizer.h"
#include "scratch_folder.h"
#include "support/tshark_rtp.h"

namespace rtp_peer {
namespace {

// Packetizes raw PCM and one encoded frame, writes the datagrams to a single capture, and compares
// the header fields tshark prints with exact expected lines.
StreamFormat Format(Codec codec, uint32_t rate, uint16_t channels, int version = 5) {
  StreamFormat format;
  format.codec = codec;
  format.sampleRate = rate;
  format.channels = channels;
  format.protocolVersion = version;
  return format;
}

TEST(RtpPeerPcapTest, TsharkReadsThePeersPackets) {
  tools_test::ScratchFolder folder("rtp-pcap");
  StreamFormat format = Format(Codec::Pcm24, 48000, 2, 1);
  // Starting at sequence 65535 makes the second packet wrap to 0; 960 frames give two packets of
  // 480, so the timestamp goes from 7 to 487. The 5004 here comes back as 0x138c.
  RtpPacketizer packetizer({format, 5004, 65535, 7});
  std::vector<float> audio(480 * 2 * 2, 0.25f);
  std::vector<Bytes> datagrams;
  packetizer.Write(audio.data(), 960, datagrams);
  std::vector<Bytes> fragments;
  RtpPacketizer compressed({Format(Codec::CompressedPcm, 48000, 2), 5004, 10, 99});
  // The 2000 bytes are one frame split over two datagrams: the sequence advances from 10 to 11
  // while both keep timestamp 99.
  compressed.SendEncoded(Bytes(2000, 1), 480, fragments);
  datagrams.insert(datagrams.end(), fragments.begin(), fragments.end());
  const auto pcap = folder.Path() / "peer.pcap";
  WritePcap(pcap, datagrams, 40000, 5004);
  std::string output;
  ASSERT_TRUE(test_support::ReadRtpFieldsWithTshark(pcap, 5004, output)) << output;
  EXPECT_EQ(output,
            "2,100,65535,7,0x0000138c,0\n"
            "2,100,0,487,0x0000138c,0\n"
            "2,82,10,99,0x0000138c,1\n"
            "2,82,11,99,0x0000138c,1\n");
}

}  // namespace
}  // namespace rtp_peer
