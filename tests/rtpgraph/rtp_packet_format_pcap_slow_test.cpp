// tshark reads our packets as RTP with the fields we wrote: PCM at protocol version 1 and the
// fragments of an encoded frame, written into a pcap file (slow: tshark takes seconds to start).

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "net/rtp/rtp_payload_types.h"
#include "rtpgraph/format/encoded_frame_fragments.h"
#include "rtpgraph/format/pcm_payload.h"
#include "rtpgraph/format/rtp_send_counters.h"
#include "support/rtp_packets.h"
#include "support/temp_folder.h"
#include "support/tshark_rtp.h"

// The test peer's pcap writer.
#include "pcap_file.h"

namespace {

using rtp_graph_test::Bytes;

TEST(RtpPacketFormatPcapTest, TsharkReadsOurPackets) {
  test_support::TempFolder folder("rtp-format");
  Network::RtpSendCounters counters;
  std::vector<Network::PacketPtr> pcm;
  const Bytes frames(480 * 6, 0x11);
  for (int p = 0; p < 2; ++p) {
    pcm.push_back(Network::CreateRtpAudioPacket(Network::kPayloadTypePcm24Stereo48k, frames.size()));
    Network::AppendPcmFrames(*pcm.back(), frames.data(), frames.size(), true);
  }
  std::vector<Bytes> datagrams = rtp_graph_test::SendThrough(counters, std::move(pcm), 5004, 480);
  Bytes encoded(2904);
  std::iota(encoded.begin(), encoded.end(), uint8_t{0});
  const std::vector<Bytes> fragments = rtp_graph_test::SendThrough(
      counters, rtp_graph_test::EncodedFramePackets(encoded.data(), encoded.size(), Network::kPayloadTypeCompressedPcm, false), 5004);
  datagrams.insert(datagrams.end(), fragments.begin(), fragments.end());

  const auto pcap = folder.Path() / "ours.pcap";
  rtp_peer::WritePcap(pcap, datagrams, 40000, 5004);
  std::string output;
  ASSERT_TRUE(test_support::ReadRtpFieldsWithTshark(pcap, 5004, output)) << output;
  EXPECT_EQ(output,
            "2,100,0,0,0x0000138c,0\n"
            "2,100,1,480,0x0000138c,0\n"
            "2,82,2,960,0x0000138c,1\n"
            "2,82,3,960,0x0000138c,1\n"
            "2,82,4,960,0x0000138c,1\n");
}

}  // namespace
