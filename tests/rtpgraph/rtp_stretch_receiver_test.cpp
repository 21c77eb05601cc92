// The RTP stretch receiver: its Init errors, payload-type checks and hostile datagrams, losses
// and resynchronisation, the stream state on the manual clock, and PCM over loopback UDP and a
// packet pipe from the RTP test peer, bit for bit.
#include "rtpgraph/receive/rtp_stretch_receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "audio_source.h"
#include "foundation/time/clock.h"
#include "media/buffers/audio_buffer.h"
#include "rtpgraph/stretch_buffer/bypass_stretch_buffer.h"
#include "support/counting_debug_log.h"
#include "support/free_port.h"
#include "support/manual_clock_in_place.h"
#include "support/receive_streams.h"
#include "support/receiver_fixture.h"
#include "support/rtp_payload_type_names.h"
#include "impairment.h"
#include "support/wait_for.h"
#include "udp_socket.h"

namespace Network {
namespace {

using rtp_graph_test::Bytes;
using rtp_graph_test::PeerDatagrams;
using rtp_graph_test::ReceiverSetupFor;

// 48 kHz stereo in packets of 5 ms (240 frames), which fit a datagram.
rtp_peer::StreamFormat Pcm16Stereo() {
  rtp_peer::StreamFormat format;
  format.packetMs = 5;
  return format;
}

rtp_peer::StreamFormat Opus20() {
  rtp_peer::StreamFormat format;
  format.codec = rtp_peer::Codec::Opus;
  format.packetMs = 20;
  return format;
}

SockAddr Loopback(uint16_t port) { return SockAddr(L"127.0.0.1", port); }

uint64_t BufferedFrames(const RtpStretchReceiver& receiver) { return receiver.GetStretchBuffer()->GetSize(); }

// Waits in real time until the receiver's buffer holds `frames` frames.
bool WaitForFrames(const RtpStretchReceiver& receiver, uint64_t frames) {
  test_support::WaitFor([&] { return BufferedFrames(receiver) >= frames; }, std::chrono::seconds(10));
  return BufferedFrames(receiver) == frames;
}

// Everything buffered, as 16-bit stereo.
std::vector<int16_t> ReadAll(RtpStretchReceiver& receiver) {
  const uint64_t frames = BufferedFrames(receiver);
  media::AudioBufferPtr out(media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 2, nullptr), frames);
  receiver.Read(out);
  const auto* samples = reinterpret_cast<const int16_t*>(out->GetData());
  return std::vector<int16_t>(samples, samples + frames * 2);
}

double CounterValue(const metrics::Registry& registry, const std::string& family,
                    const std::vector<std::pair<std::string, std::string>>& labels) {
  for (const metrics::MetricFamily& f : registry.Collect()) {
    if (f.name != family) continue;
    for (const metrics::ClientMetric& metric : f.metrics) {
      bool all = true;
      for (const auto& [name, value] : labels) {
        all = all && std::any_of(metric.labels.begin(), metric.labels.end(),
                                 [&](const auto& l) { return l.name == name && l.value == value; });
      }
      if (all) {
        if (const auto* counter = std::get_if<metrics::ClientMetric::Counter>(&metric.value)) return counter->value;
      }
    }
  }
  return -1;
}

struct RecordingTarget : ISyncTarget {
  void OnSync(ISyncSource*, int64_t position, uint32_t) override { positions.push_back(position); }
  std::vector<int64_t> positions;
};

class RtpStretchReceiverTest : public ::testing::Test {
 protected:
  ScopedCountingDebugLog _log;
  rtp_graph_test::ReceiverBench _bench;
};

TEST_F(RtpStretchReceiverTest, InitErrors) {
  struct Case {
    const char* name;
    std::function<void(RtpReceiverSetup&)> change;
    std::wstring error;
  };
  const std::vector<Case> cases = {
      {"no input address", [](RtpReceiverSetup&) {}, L"Can't initialize RTP receiver. None of sockets could be opened"},
      {"no buffer of that kind", [](RtpReceiverSetup& s) { s.ReceiverSyncMode = ReceiverSyncMode::DD; },
       L"Can't create stretch buffer. CreateAndInitSyncStretchBuffer returned null"},
      {"an RTP frame over a second", [](RtpReceiverSetup& s) { s.RtpAudioDataLength = 1001; },
       L"Init: an RTP frame of 48048 samples exceeds a second of audio"},
      {"a rate no buffer is sized for", [](RtpReceiverSetup& s) { s.RtpFormat.SetSampleFreq(4294967295u); },
       L"Init: rate or channels beyond the media limits"},
      {"channels no buffer is sized for", [](RtpReceiverSetup& s) { s.RtpFormat.SetNumChans(4294967295u); },
       L"Init: rate or channels beyond the media limits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpReceiverSetup setup = ReceiverSetupFor(Pcm16Stereo());
    c.change(setup);
    auto receiver = _bench.Make();
    ErrInfo result = receiver->Init(setup);
    EXPECT_EQ(result.GetErrorText().substr(0, c.error.size()), c.error);
    result.MarkHandled();
  }
}

// A failed Init leaves the receive path rejecting every packet, even on an input it opened.
TEST_F(RtpStretchReceiverTest, FailedInitRejectsPackets) {
  RtpReceiverSetup setup = _bench.OverPipe(ReceiverSetupFor(Opus20()));
  setup.RtpFormat.SetSampleFreq(44100);  // the Opus decoder refuses it
  auto receiver = _bench.Make();
  ErrInfo result = receiver->Init(setup);
  EXPECT_EQ(result.GetErrorText(), L"Init: Decoder OPUS setup failed");
  result.MarkHandled();
  EXPECT_TRUE(_log.Log().HasLine(L"RtpStretchReceiver \"Rx.Receiver\": Init: Decoder OPUS setup failed"));
  const uint64_t before = BufferedFrames(*receiver);
  for (const Bytes& datagram : PeerDatagrams(Opus20(), 960 * 3, 0, "sine:1000")) _bench.PushToPipe(datagram);
  EXPECT_EQ(BufferedFrames(*receiver), before);
}

TEST_F(RtpStretchReceiverTest, EncodedFramesRaiseTargetAndSize) {
  auto receiver = _bench.Make();
  ASSERT_TRUE(receiver->Init(_bench.OverPipe(ReceiverSetupFor(Opus20(), 10, 50))).IsOk());
  const auto* bypass = dynamic_cast<const Media::BypassStretchBuffer*>(receiver->GetStretchBuffer().get());
  ASSERT_NE(bypass, nullptr);
  EXPECT_EQ(bypass->GetTargetFrames(), 60u * 48);
  EXPECT_EQ(bypass->GetCapacityFrames(), 120u * 48);

  // Opus frames decode into the buffer; a frame sent with the PCM payload type does not.
  const std::vector<Bytes> datagrams = PeerDatagrams(Opus20(), 960 * 3, 0, "sine:1000");
  ASSERT_EQ(datagrams.size(), 3u);
  _bench.PushToPipe(datagrams[0]);
  EXPECT_EQ(BufferedFrames(*receiver), 2880u + 960);
  Bytes foreign = datagrams[1];
  foreign[1] = kPayloadTypeAgreed;
  _bench.PushToPipe(foreign);
  EXPECT_EQ(BufferedFrames(*receiver), 2880u + 960);
}

TEST_F(RtpStretchReceiverTest, PayloadTypesAndHostileDatagrams) {
  auto receiver = _bench.Make();
  RtpReceiverSetup setup = _bench.OverPipe(ReceiverSetupFor(Pcm16Stereo()));
  ASSERT_TRUE(receiver->Init(setup).IsOk());
  std::vector<Bytes> datagrams = PeerDatagrams(Pcm16Stereo(), 240 * 4);
  const uint64_t start = BufferedFrames(*receiver);
  _bench.PushToPipe(datagrams[0]);
  EXPECT_EQ(BufferedFrames(*receiver), start + 240);

  Bytes wrongType = datagrams[1];
  wrongType[1] = kPayloadTypeOpus;
  Bytes odd = datagrams[1];
  odd.pop_back();  // not whole frames: accepted by the queue, no audio
  for (const Bytes& datagram : {wrongType, Bytes(11, 0x80), Bytes{0x90, kPayloadTypeAgreed, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, odd}) {
    _bench.PushToPipe(datagram);
  }
  EXPECT_EQ(BufferedFrames(*receiver), start + 240);
  EXPECT_EQ(receiver->GetShortDatagrams(), 2u);
  std::wostringstream text;
  EXPECT_TRUE(receiver->DumpStatistics(text));
  EXPECT_NE(text.str().find(L"short_datagrams=2"), std::wstring::npos);

  // A PCM stream with a fixed payload type accepts only that type, and it yields no audio.
  auto fixed = _bench.Make(L"Fixed");
  setup.FixedPayloadType = rtp_test::kFixedPayloadType;
  ASSERT_TRUE(fixed->Init(setup).IsOk());
  const uint64_t fixedStart = BufferedFrames(*fixed);
  Bytes typed = datagrams[2];
  typed[1] = rtp_test::kFixedPayloadType;
  _bench.PushToPipe(typed);
  _bench.PushToPipe(datagrams[3]);
  EXPECT_EQ(BufferedFrames(*fixed), fixedStart);
}

TEST_F(RtpStretchReceiverTest, LossesRenderSilenceAndResyncRestartsThePosition) {
  auto receiver = _bench.Make();
  RecordingTarget target;
  receiver->AddTarget(&target);
  std::vector<RtpInQueueEvent> events;
  receiver->SetQueueEventHandler([&](RtpInQueueEvent event) { events.push_back(event); });
  ASSERT_TRUE(receiver->Init(_bench.OverPipe(ReceiverSetupFor(Pcm16Stereo()))).IsOk());
  const uint64_t start = BufferedFrames(*receiver);
  const std::vector<Bytes> datagrams = PeerDatagrams(Pcm16Stereo(), 240 * 1001);
  for (size_t i : {0, 1, 2, 5, 6}) _bench.PushToPipe(datagrams[i]);
  // Packets 3 and 4 stand as silence of the first packet's length.
  EXPECT_EQ(BufferedFrames(*receiver), start + 7 * 240);
  EXPECT_EQ(target.positions, (std::vector<int64_t>{0, 240, 480, 720, 960, 1200, 1440}));
  std::wostringstream text;
  receiver->DumpStatistics(text);
  EXPECT_NE(text.str().find(L"rtp_drops=2"), std::wstring::npos);

  _bench.PushToPipe(datagrams[1000]);
  EXPECT_EQ(target.positions.back(), 0);
  EXPECT_EQ(events.back(), RtpInQueueEvent::ResetAhead);
  EXPECT_TRUE(receiver->DelTarget(&target).IsOk());
  ErrInfo missing = receiver->DelTarget(&target);
  EXPECT_EQ(missing.GetErrorText(), L"Sync target not found");
  missing.MarkHandled();
}

TEST_F(RtpStretchReceiverTest, StreamStateOnTheManualClock) {
  foundation::ManualClock clock;
  foundation::ScopedClock scoped(clock);
  auto receiver = _bench.Make();
  std::vector<RtpStretchReceiverEvent> events;
  receiver->SetStreamStateHandler([&](RtpStretchReceiverEvent event) { events.push_back(event); });
  const RtpReceiverSetup setup = _bench.OverPipe(ReceiverSetupFor(Pcm16Stereo()));
  ASSERT_TRUE(receiver->Init(setup).IsOk());
  const std::wstring ok = L"Rx.Receiver: RTP STREAM OK (" + setup.ToString() + L")";
  const std::wstring error = L"Rx.Receiver: RTP STREAM ERROR (" + setup.ToString() + L")";
  const std::vector<Bytes> datagrams = PeerDatagrams(Pcm16Stereo(), 240 * 2);
  media::AudioBufferPtr out(media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2, nullptr), 480);

  _bench.PushToPipe(datagrams[0]);
  EXPECT_TRUE(receiver->IsStreamOk());
  EXPECT_EQ(_log.Log().CountContaining(ok), 1u);
  clock.AdvanceMs(1100);
  EXPECT_EQ(_log.Log().CountContaining(error), 0u);
  receiver->Read(out);
  receiver->Read(out);
  EXPECT_FALSE(receiver->IsStreamOk());
  EXPECT_EQ(_log.Log().CountContaining(error), 1u);
  _bench.PushToPipe(datagrams[1]);
  EXPECT_EQ(_log.Log().CountContaining(ok), 2u);
  EXPECT_EQ(events, (std::vector<RtpStretchReceiverEvent>{RtpStretchReceiverEvent::StreamOk,
                                                          RtpStretchReceiverEvent::StreamError,
                                                          RtpStretchReceiverEvent::StreamOk}));
}

// Datagrams from a host that is not the stream's server, at any rate: dropped and counted, about
// one line a second with the count left out.
// The clock is in place before the bench's socket loop starts and until it has stopped: the loop's
// thread reads the clock in force.
class RtpStretchReceiverClockTest : public test_support::ManualClockInPlace, public RtpStretchReceiverTest {};

TEST_F(RtpStretchReceiverClockTest, DatagramsFromAForeignHostAreLoggedAboutOnceASecond) {
  auto receiver = _bench.Make();
  RtpReceiverSetup setup = ReceiverSetupFor(Pcm16Stereo());
  setup.Address1 = Loopback(test_support::FreeUdpPort());
  setup.ServerAddresses[0] = SockAddr(L"127.0.0.5", 5004);
  ASSERT_TRUE(receiver->Init(setup).IsOk());
  const Bytes datagram = PeerDatagrams(Pcm16Stereo(), 240)[0];
  const auto deliver = [&] {
    PacketPtr packet = Packet::Create(datagram.size());
    packet->Append(datagram.data(), datagram.size());
    receiver->OnDatagramReceived(nullptr, std::move(packet), SockAddr(L"127.0.0.9", 5004));
  };
  for (int i = 0; i < 100; ++i) deliver();
  clock.AdvanceMs(1000);
  deliver();
  EXPECT_EQ(receiver->GetForeignDatagrams(), 101u);
  const std::wstring line = L"Rx.Receiver: RTP from 127.0.0.9:5004 dropped: not the server's address";
  EXPECT_EQ(_log.Log().CountContaining(line), 2u);
  EXPECT_TRUE(_log.Log().HasLine(line + L" (99 more left out)"));
}

// A compressed PCM stream whose timestamps jump with every packet, 100 packets a second for ten
// seconds: every packet is too many missed samples for the renderer, and about one line a second
// says so, with the count of those left out; every packet is still rendered.
TEST_F(RtpStretchReceiverTest, RendererErrorsOfAPeerJumpingWithEveryPacketComeAboutOnceASecond) {
  foundation::ManualClock clock;
  foundation::ScopedClock scoped(clock);
  // A bench of its own, whose loop runs only while the manual clock is in place.
  rtp_graph_test::ReceiverBench bench;
  rtp_peer::StreamFormat format;
  format.codec = rtp_peer::Codec::CompressedPcm;
  format.channels = 1;  // a 10 ms frame fits one packet
  auto receiver = bench.Make();
  ASSERT_TRUE(receiver->Init(bench.OverPipe(ReceiverSetupFor(format, 20, 1000))).IsOk());
  std::vector<Bytes> datagrams = PeerDatagrams(format, 480 * 1000);
  ASSERT_EQ(datagrams.size(), 1000u);
  uint64_t rendered = 0;
  for (size_t i = 0; i < datagrams.size(); ++i) {
    // A million samples on per packet (999520 missed): far beyond the gap the renderer fills.
    const uint32_t timestamp = static_cast<uint32_t>(i * 1'000'000);
    for (int b = 0; b < 4; ++b) datagrams[i][4 + b] = static_cast<uint8_t>(timestamp >> (24 - 8 * b));
    const uint64_t before = BufferedFrames(*receiver);
    bench.PushToPipe(datagrams[i]);
    if (BufferedFrames(*receiver) > before) ++rendered;
    clock.AdvanceMs(10);
  }
  EXPECT_GE(rendered, 990u);
  EXPECT_GE(_log.Log().CountContaining(L"Too many missed samples"), 9u);
  EXPECT_LE(_log.Log().CountContaining(L"Too many missed samples"), 11u);
  EXPECT_TRUE(_log.Log().HasLineContaining(L"Too many missed samples: 999520 (99 more left out)"));
}

// Single channels are read only from a buffer that keeps channels apart.
TEST_F(RtpStretchReceiverTest, ReadChannelNeedsAChannelsBuffer) {
  for (const ReceiverSyncMode mode : {ReceiverSyncMode::Bypass, ReceiverSyncMode::Channels}) {
    SCOPED_TRACE(static_cast<int>(mode));
    RtpReceiverSetup setup = _bench.OverPipe(ReceiverSetupFor(Pcm16Stereo()));
    setup.ReceiverSyncMode = mode;
    auto receiver = _bench.Make();
    ASSERT_TRUE(receiver->Init(setup).IsOk());
    for (const Bytes& datagram : PeerDatagrams(Pcm16Stereo(), 240 * 8)) _bench.PushToPipe(datagram);
    std::vector<float> channel(240, 7.0f);
    uint64_t frames = channel.size();
    receiver->ReadChannel(channel.data(), frames, 1);
    const bool written = std::count(channel.begin(), channel.end(), 7.0f) == 0;
    EXPECT_EQ(written, mode == ReceiverSyncMode::Channels);
  }
}

// The peer's index pattern over loopback UDP and over a packet pipe: after the bypass buffer's
// silence pre-fill every sample comes out exactly; the channel-array read follows its frame count.
TEST_F(RtpStretchReceiverTest, PcmOverUdpAndPipeBitExact) {
  const uint16_t port = test_support::FreeUdpPort();
  RtpReceiverSetup udpSetup = ReceiverSetupFor(Pcm16Stereo());
  udpSetup.Address1 = Loopback(port);
  auto overUdp = _bench.Make(L"Udp");
  ASSERT_TRUE(overUdp->Init(udpSetup).IsOk());
  auto overPipe = _bench.Make(L"Pipe");
  ASSERT_TRUE(overPipe->Init(_bench.OverPipe(ReceiverSetupFor(Pcm16Stereo()))).IsOk());

  const std::vector<Bytes> datagrams = PeerDatagrams(Pcm16Stereo(), 240 * 40, 65530);
  rtp_peer::UdpSocket sender("127.0.0.1", 0);
  for (const Bytes& datagram : datagrams) {
    ASSERT_TRUE(sender.SendTo("127.0.0.1", port, datagram));
    _bench.PushToPipe(datagram);
  }
  const uint64_t preFill = 960;
  ASSERT_TRUE(WaitForFrames(*overUdp, preFill + 240 * 40));
  const std::vector<int16_t> udpSamples = ReadAll(*overUdp);
  EXPECT_EQ(udpSamples, ReadAll(*overPipe));
  for (uint64_t frame = 0; frame < preFill + 240 * 40; ++frame) {
    for (uint16_t c = 0; c < 2; ++c) {
      const int16_t expected = frame < preFill ? 0 : int16_t(rtp_peer::IndexSource::Value(frame - preFill, c) * 32768);
      ASSERT_EQ(udpSamples[frame * 2 + c], expected) << frame << ":" << c;
    }
  }

  // Reads of channel arrays with a growing frame count never write beyond what was asked.
  for (uint64_t i = 0; i < 6; ++i) _bench.PushToPipe(datagrams[i]);
  for (uint64_t frames : {100, 700}) {
    std::vector<float> left(frames + 1, 7.0f), right(frames + 1, 7.0f);
    float* arrays[] = {left.data(), right.data()};
    overPipe->Read(arrays, frames);
    EXPECT_EQ(left[frames], 7.0f);
    EXPECT_EQ(right[frames], 7.0f);
  }
}

TEST_F(RtpStretchReceiverTest, SecondInputCountsUnderNetOne) {
  const uint16_t port = test_support::FreeUdpPort();
  RtpReceiverSetup setup = ReceiverSetupFor(Pcm16Stereo());
  setup.Address2 = Loopback(port);
  auto receiver = _bench.Make();
  ASSERT_TRUE(receiver->Init(setup).IsOk());
  EXPECT_TRUE(_log.Log().HasLineContaining(L"Rx.Receiver: Init: RTP PCM16Fixed input #1 at 127.0.0.1:" +
                                           std::to_wstring(port) + L", delay=20, delay_max=1000"));
  rtp_peer::UdpSocket sender("127.0.0.1", 0);
  const std::vector<Bytes> datagrams = PeerDatagrams(Pcm16Stereo(), 240 * 3);
  for (const Bytes& datagram : datagrams) ASSERT_TRUE(sender.SendTo("127.0.0.1", port, datagram));
  ASSERT_TRUE(WaitForFrames(*receiver, 960 + 3 * 240));
  EXPECT_EQ(CounterValue(_bench.registry, "Counters", {{"net", "1"}, {"param_id", "packets_count"}}), 3);
}

// The peer's seeded damage: 5 % loss, reordering, 2 % duplicates, 1 % truncated, 1 % random
// datagrams, 0.5 % runts. Every real loss, and nothing else but a packet held back too long,
// becomes a placeholder; random bytes and runts never sound.
TEST_F(RtpStretchReceiverTest, SeededImpairment) {
  auto receiver = _bench.Make();
  ASSERT_TRUE(receiver->Init(_bench.OverPipe(ReceiverSetupFor(Pcm16Stereo(), 20, 10000))).IsOk());
  std::vector<Bytes> packets = PeerDatagrams(Pcm16Stereo(), 240 * 1500, 60000);
  // A header as two numbers, so the set compares no byte strings.
  const auto header = [](const Bytes& datagram) {
    uint64_t front = 0;
    uint32_t back = 0;
    std::memcpy(&front, datagram.data(), 8);
    std::memcpy(&back, datagram.data() + 8, 4);
    return std::make_pair(front, back);
  };
  std::set<std::pair<uint64_t, uint32_t>> headers;
  for (const Bytes& packet : packets) headers.insert(header(packet));
  rtp_peer::Impairer impairer({0.05, 0.05, 0.02, 0.01, 0.01, 0.005, 77});
  std::vector<Bytes> datagrams;
  for (Bytes& packet : packets) impairer.Apply(std::move(packet), datagrams);
  impairer.Flush(datagrams);
  uint64_t foreign = 0;
  for (Bytes& datagram : datagrams) {
    // Random bytes that happen to carry the stream's payload type are made foreign.
    if (datagram.size() >= 12 && !headers.count(header(datagram))) {
      if ((datagram[1] & 0x7F) == kPayloadTypeAgreed) datagram[1] = rtp_test::kUnassignedPayloadType;
      ++foreign;
    }
    _bench.PushToPipe(datagram);
  }
  const rtp_peer::ImpairmentCounts& counts = impairer.Counts();
  EXPECT_EQ(foreign, counts.garbage);
  EXPECT_EQ(receiver->GetShortDatagrams(), counts.runts);
  const double drops = CounterValue(_bench.registry, "Counters", {{"param_id", "dropped_packets"}});
  EXPECT_GE(drops, double(counts.lost));
  EXPECT_LE(drops, double(counts.lost + counts.reordered));

  // Every sound read is the peer's index pattern: channel 1 runs 4096 frames ahead of channel 0.
  const std::vector<int16_t> samples = ReadAll(*receiver);
  for (size_t frame = 0; frame < samples.size() / 2; ++frame) {
    if (samples[frame * 2] == 0 && samples[frame * 2 + 1] == 0) continue;
    ASSERT_EQ(uint16_t(samples[frame * 2 + 1] - samples[frame * 2]), 4096u) << frame;
  }
}

}  // namespace
}  // namespace Network
