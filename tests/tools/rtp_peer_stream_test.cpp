// Whole streams through the RTP test peer: sender to receiver with seeded damage, clock
// offsets, Opus and compressed PCM, and the program over UDP.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "rtp_packetizer.h"
#include "rtp_receiver.h"
#include "rtp_sender.h"
#include "scratch_folder.h"
#include "support/wait_for.h"
#include "udp_socket.h"

namespace rtp_peer {
namespace {

SenderOptions Fast(Codec codec, const std::string& source, double seconds) {
  SenderOptions options;
  options.format.codec = codec;
  options.source = source;
  options.seconds = seconds;
  options.paced = false;
  return options;
}

ReceiveSummary SendAndReceive(const SenderOptions& sender, SendSummary* sent = nullptr, bool pattern = true) {
  RtpReceiver receiver({sender.format, pattern});
  const SendSummary summary = RunSender(sender, [&](const Bytes& datagram) { receiver.OnDatagram(datagram.data(), datagram.size()); });
  if (sent) *sent = summary;
  return receiver.Summary();
}

TEST(RtpPeerStreamTest, EveryPcmWidthArrivesWholeFromARandomFirstSequence) {
  for (Codec codec : {Codec::Pcm16, Codec::Pcm24, Codec::Pcm32, Codec::PcmFloat}) {
    for (int version : {1, 5}) {
      if (version == 1 && (codec == Codec::Pcm32 || codec == Codec::PcmFloat)) continue;  // no payload type there
      SenderOptions options = Fast(codec, "index", 6.0);  // 600 packets from 65000: the sequence wraps
      options.format.protocolVersion = version;
      options.firstSequence = 65000;
      SendSummary sent;
      const ReceiveSummary got = SendAndReceive(options, &sent);
      const std::string name = std::string(CodecName(codec)) + " v" + std::to_string(version);
      EXPECT_EQ(got.packets, sent.packets) << name;
      EXPECT_EQ(got.framesDecoded, 6u * 48000) << name;
      EXPECT_EQ(got.patternMismatches, 0u) << name;
      EXPECT_EQ(got.lost + got.duplicates + got.reordered + got.timestampJumps + got.badPayload, 0u) << name;
      EXPECT_EQ(got.sequenceWraps, 1u) << name;
      EXPECT_EQ(*got.firstSequence, 65000) << name;
    }
  }
}

TEST(RtpPeerStreamTest, SeededDamageIsReportedAsItWasDone) {
  SenderOptions options = Fast(Codec::Pcm24, "index", 20.0);
  options.impairment = {0.05, 0.05, 0.05, 0.0, 0.0, 0.03, 42};
  SendSummary sent;
  const ReceiveSummary got = SendAndReceive(options, &sent);
  const ImpairmentCounts& done = sent.impairment;
  EXPECT_GT(done.lost, 50u);
  EXPECT_GT(done.reordered, 50u);
  EXPECT_EQ(got.runts, done.runts);
  EXPECT_EQ(got.duplicates, done.duplicated);
  EXPECT_EQ(got.lost, done.lost);
  EXPECT_LE(got.reordered, done.reordered) << "a held packet whose neighbour is lost arrives in order";
  EXPECT_EQ(got.patternMismatches, 0u);
  EXPECT_EQ(got.framesDecoded, (sent.packets - done.lost) * 480);
  EXPECT_EQ(got.timestampJumps, 0u);

  // The same seed does the same damage; truncation and garbage are caught by the checks.
  options.impairment = {0, 0, 0, 0.1, 0.1, 0, 7};
  const ReceiveSummary damaged = SendAndReceive(options, &sent);
  nlohmann::json again = SendAndReceive(options).ToJson(), first = damaged.ToJson();
  again.erase("clock_ppm");  // from arrival times on this machine's clock
  first.erase("clock_ppm");
  EXPECT_EQ(again, first);
  EXPECT_GT(damaged.badPayload, 0u);
  EXPECT_EQ(damaged.badVersion + damaged.wrongPayloadType + damaged.packets - sent.packets, sent.impairment.garbage);
}

TEST(RtpPeerStreamTest, ClockOffsetResamplesTheSourceAndShowsInArrivals) {
  SenderOptions options = Fast(Codec::Pcm16, "sine:1000", 2.0);
  options.ppm = 1000;
  SendSummary sent;
  SendAndReceive(options, &sent, false);
  EXPECT_NEAR(static_cast<double>(sent.frames), 2 * 48048.0, 48.0) << "2 s of a clock 1000 ppm fast";

  // Arrivals of a sender 100 ppm fast: its timestamps run ahead of the receiver's clock.
  RtpReceiver receiver({options.format, false});
  RtpPacketizer packetizer({options.format, 5004, 0, 0});
  std::vector<float> audio(480 * 2, 0.0f);
  const auto start = std::chrono::steady_clock::now();
  for (int packet = 0; packet < 500; ++packet) {
    std::vector<Bytes> datagrams;
    packetizer.Write(audio.data(), 480, datagrams);
    const auto arrival = start + std::chrono::nanoseconds(static_cast<int64_t>(packet * 10e6 / (1 + 100e-6)));
    receiver.OnDatagram(datagrams[0].data(), datagrams[0].size(), arrival);
  }
  ASSERT_TRUE(receiver.Summary().clockPpm);
  EXPECT_NEAR(*receiver.Summary().clockPpm, 100.0, 1.0);
}

// When each stretch of the timeline arrived and where the order broke, with the times the
// datagrams were handed in: a packet lost (its frames came no earlier than the packet after the
// gap), one late, one twice, one from before the first (a timeline position below 0).
TEST(RtpPeerStreamTest, ArrivalsAndBreaksCarryTheTimesThePacketsCame) {
  const SenderOptions options = Fast(Codec::Pcm16, "index", 0.0);
  RtpReceiver receiver({options.format, false});
  RtpPacketizer packetizer({options.format, 5004, 1000, 0});
  std::vector<Bytes> packets;
  std::vector<float> audio(480 * 2, 0.0f);
  for (int packet = 0; packet < 12; ++packet) packetizer.Write(audio.data(), 480, packets);
  const auto start = std::chrono::steady_clock::now();
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  // Arrival order: 1, 2, 3, 5 (4 lost so far), 6, 4 (late), 6 (twice), 0 (before the first), 7.
  const std::pair<int, int> order[] = {{1, 0}, {2, 10}, {3, 20}, {5, 40}, {6, 50}, {4, 55}, {6, 60}, {0, 65}, {7, 70}};
  for (const auto& [packet, ms] : order) receiver.OnDatagram(packets[packet].data(), packets[packet].size(), at(ms));

  const ArrivalTimes arrivals = receiver.Arrivals();
  EXPECT_EQ(arrivals.start, -480);  // packet 0 came after packet 1 had set the origin
  EXPECT_EQ(arrivals.Of(0), at(65));
  EXPECT_EQ(arrivals.Of(480 + 479), at(0));
  EXPECT_EQ(arrivals.Of(3 * 480 + 7), at(20));
  EXPECT_EQ(arrivals.Of(4 * 480), at(55));
  EXPECT_EQ(arrivals.Of(6 * 480), at(50)) << "a packet that came twice is placed once";
  EXPECT_EQ(arrivals.Of(100 * 480), at(70)) << "past the end: the last stretch";

  std::vector<std::pair<StreamBreak::Kind, std::chrono::steady_clock::time_point>> breaks;
  for (const StreamBreak& each : receiver.Breaks()) breaks.emplace_back(each.kind, each.arrival);
  const std::vector<std::pair<StreamBreak::Kind, std::chrono::steady_clock::time_point>> expected = {
      {StreamBreak::Kind::AfterLoss, at(40)}, {StreamBreak::Kind::Late, at(55)},
      {StreamBreak::Kind::Duplicate, at(60)}, {StreamBreak::Kind::Late, at(65)}};
  EXPECT_EQ(breaks, expected);
}

// A paced sender held past its packets reports the stretch it sent late: from when the first late
// packet was due to when the last of them left, as a stretch of its own once it caught up.
TEST(RtpPeerStreamTest, APacedSenderReportsTheStretchItSentLate) {
  SenderOptions options;
  options.format.codec = Codec::Pcm16;
  options.seconds = 0.6;
  std::vector<SendStall> stalls;
  options.onStall = [&](const SendStall& stall) { stalls.push_back(stall); };
  int packet = 0;
  std::chrono::steady_clock::time_point heldFrom, heldTo;
  const SendSummary sent = RunSender(options, [&](const Bytes&) {
    if (++packet != 20) return;
    heldFrom = std::chrono::steady_clock::now();
    // The test is about real time passing: the sender's thread is held for 60 ms, six packets.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    heldTo = std::chrono::steady_clock::now();
  });
  EXPECT_EQ(sent.stalls, stalls.size());
  // A busy machine may hold the thread elsewhere too: the stretch of the held packet is the one
  // that began before the hold ended and lasted past it.
  const auto held = std::find_if(stalls.begin(), stalls.end(), [&](const SendStall& stall) {
    return stall.begin <= heldTo && stall.end >= heldTo;
  });
  ASSERT_NE(held, stalls.end()) << stalls.size() << " stalls";
  EXPECT_GE(held->worstLateMs, 50);
  EXPECT_GE(held->packets, 4u);
  EXPECT_GE(held->begin, heldFrom - std::chrono::milliseconds(10)) << "the stretch begins with the packet due as the hold began";
  EXPECT_GE(sent.worstLateMs, held->worstLateMs);
}

TEST(RtpPeerStreamTest, CompressedStreamsDecodeWhole) {
  SenderOptions opus = Fast(Codec::Opus, "sine:440", 1.0);
  opus.format.packetMs = 20;
  SendSummary sent;
  const ReceiveSummary opusGot = SendAndReceive(opus, &sent, false);
  EXPECT_EQ(opusGot.packets, 50u);
  EXPECT_EQ(opusGot.framesDecoded, 48000u);
  EXPECT_EQ(opusGot.badPayload + opusGot.wrongPayloadType, 0u);

  SenderOptions cpcm = Fast(Codec::CompressedPcm, "index", 1.0);
  cpcm.format.cpcmSampleType = Codec::Pcm24;
  cpcm.format.maxEncodedLength = 6000;  // frames larger than a datagram: fragments
  const ReceiveSummary cpcmGot = SendAndReceive(cpcm, &sent);
  EXPECT_EQ(cpcmGot.framesDecoded, 48000u);
  EXPECT_EQ(cpcmGot.patternMismatches, 0u);
  EXPECT_EQ(cpcmGot.fragmentedFrames, 100u);
  EXPECT_EQ(cpcmGot.incompleteFrames, 0u);
}

TEST(RtpPeerStreamTest, ProgramSendsAndReceivesOverUdp) {
  tools_test::ScratchFolder folder("rtp-peer");
  const auto wav = folder.Path() / "got.wav";
  const auto summary = folder.Path() / "got.json";
  const std::string port = std::to_string(UdpSocket("127.0.0.1", 0).Port());  // a free port for the receiver
  const std::string receive = std::string(RTP_PEER_PROGRAM) + " receive --bind 127.0.0.1 --port " + port +
                              " --codec pcm24 --index --seconds 10 --quiet-ms 500 --wav " + wav.string() +
                              " --summary " + summary.string() + " >/dev/null 2>&1";
  const std::string send = std::string(RTP_PEER_PROGRAM) + " send --to 127.0.0.1:" + port +
                           " --codec pcm24 --source index --seconds 0.5 --seed 3 --loss 0.1 >/dev/null";
  FILE* receiver = popen(receive.c_str(), "r");
  ASSERT_NE(receiver, nullptr);
  // The receiver has bound its port once the port cannot be bound again.
  ASSERT_TRUE(test_support::WaitFor(
      [&] {
        try {
          UdpSocket probe("127.0.0.1", static_cast<uint16_t>(std::stoi(port)));
          return false;
        } catch (const std::runtime_error&) {
          return true;
        }
      },
      std::chrono::seconds(10)));
  ASSERT_EQ(std::system(send.c_str()), 0);
  ASSERT_EQ(pclose(receiver), 0);
  const nlohmann::json got = nlohmann::json::parse(std::ifstream(summary));
  EXPECT_GT(got["packets"].get<int>(), 30);
  EXPECT_GT(got["lost"].get<int>(), 0);
  EXPECT_EQ(got["pattern_mismatches"], 0);
  const WavAudio audio = ReadWav(wav);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.sampleRate, 48000u);
  EXPECT_GE(audio.samples.size(), got["frames_decoded"].get<size_t>() * 2);
}

}  // namespace
}  // namespace rtp_peer
