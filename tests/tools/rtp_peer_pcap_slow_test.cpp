// tshark reads the RTP test peer's packets as RTP with the fields the peer wrote (slow: tshark
// takes seconds to start).

#include <gtest/gtest.h>

#include <cstdio>

#include "pcap_file.h"
#include "rtp_packetizer.h"
#include "scratch_folder.h"

namespace rtp_peer {
namespace {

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
  RtpPacketizer packetizer({format, 5004, 65535, 7});
  std::vector<float> audio(480 * 2 * 2, 0.25f);
  std::vector<Bytes> datagrams;
  packetizer.Write(audio.data(), 960, datagrams);
  std::vector<Bytes> fragments;
  RtpPacketizer compressed({Format(Codec::CompressedPcm, 48000, 2), 5004, 10, 99});
  compressed.SendEncoded(Bytes(2000, 1), 480, fragments);
  datagrams.insert(datagrams.end(), fragments.begin(), fragments.end());
  const auto pcap = folder.Path() / "peer.pcap";
  WritePcap(pcap, datagrams, 40000, 5004);
  const std::string command = "tshark -r " + pcap.string() +
                              " -d udp.port==5004,rtp -T fields -E separator=, -e rtp.version -e rtp.p_type -e rtp.seq"
                              " -e rtp.timestamp -e rtp.ssrc -e rtp.ext";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  ASSERT_EQ(pclose(pipe), 0) << output;
  EXPECT_EQ(output,
            "2,100,65535,7,0x0000138c,0\n"
            "2,100,0,487,0x0000138c,0\n"
            "2,82,10,99,0x0000138c,1\n"
            "2,82,11,99,0x0000138c,1\n");
}

}  // namespace
}  // namespace rtp_peer
