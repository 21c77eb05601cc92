// Seeded mutations of real datagrams through the same check as the receiver's fuzz target, so
// that the normal test run exercises that path too.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/receiver_fixture.h"
#include "support/receiver_input_check.h"
#include "support/seeded_mutation.h"

namespace {

// A stream kind byte and the datagrams, each after its two-byte length.
std::string Input(uint8_t kind, const std::vector<rtp_graph_test::Bytes>& datagrams) {
  std::string input(1, char(kind));
  for (const rtp_graph_test::Bytes& datagram : datagrams) {
    input.push_back(char(datagram.size() >> 8));
    input.push_back(char(datagram.size()));
    input.append(datagram.begin(), datagram.end());
  }
  return input;
}

// Small edits of a seed after its stream kind byte: flipped bits, random, lost and repeated bytes.
std::string Mutate(std::string text, std::mt19937_64& rng) {
  return test_support::Mutate(std::move(text), rng, {.maxEdits = 6, .flipBits = true, .maxErase = 8, .maxRepeat = 32, .keepPrefix = 1, .alphabet = {}});
}

TEST(RtpReceiverMutationTest, ReceiverTakesMutatedDatagrams) {
  rtp_peer::StreamFormat pcm16;
  pcm16.packetMs = 5;
  rtp_peer::StreamFormat pcm24 = pcm16;
  pcm24.codec = rtp_peer::Codec::Pcm24;
  pcm24.protocolVersion = 1;
  rtp_peer::StreamFormat opus;
  opus.codec = rtp_peer::Codec::Opus;
  opus.packetMs = 20;
  rtp_peer::StreamFormat cpcm = opus;
  cpcm.codec = rtp_peer::Codec::CompressedPcm;
  const std::vector<std::string> seeds = {
      Input(0, rtp_graph_test::PeerDatagrams(pcm16, 240 * 4, 65534)),
      Input(1, rtp_graph_test::PeerDatagrams(pcm24, 240 * 3)),
      Input(2, rtp_graph_test::PeerDatagrams(opus, 960 * 3, 0, "sine:1000")),
      Input(3, rtp_graph_test::PeerDatagrams(cpcm, 960 * 3, 0, "sine:1000")),
      Input(4, {rtp_graph_test::Bytes(12 + 160, 0x55)}),
      Input(5, {rtp_graph_test::Bytes{0x90, 96, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 1, 2}}),
      Input(6, rtp_graph_test::PeerDatagrams(pcm16, 240 * 8, 65534, "sine:1000")),
      Input(7, rtp_graph_test::PeerDatagrams(pcm16, 240 * 8, 0, "sine:1000")),
      Input(8, rtp_graph_test::PeerDatagrams(opus, 960 * 3, 0, "sine:1000")),
  };
  std::mt19937_64 rng(3030);
  for (const std::string& seed : seeds) ASSERT_EQ(test_support::CheckReceiverInput(seed), "");
  for (int round = 0; round < 1500; ++round) {
    const std::string input = Mutate(seeds[rng() % seeds.size()], rng);
    ASSERT_EQ(test_support::CheckReceiverInput(input), "") << "round " << round;
  }
}

}  // namespace
