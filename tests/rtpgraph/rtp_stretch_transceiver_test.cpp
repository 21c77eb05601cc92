// The stretch transceiver: how a stream's sync scheme picks the receiver's buffer and the sender,
// the names, the stretch sender following the receiver's ratio, nothing before Start, a stream
// without a receive side, a second Init, input events from a live stream, and a stream spoofed
// from another host beside the server's.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>

#include "rtpgraph/receive/rtp_stretch_receiver.h"
#include "rtpgraph/send/rtp_audio_sender_base.h"
#include "rtpgraph/send/rtp_soxr_stretch_sender.h"
#include "rtpgraph/stretch_buffer/bypass_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/channels_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "rtpgraph/transceiver/rtp_stretch_transceiver.h"
#include "foundation/time/clock.h"
#include "support/counting_debug_log.h"
#include "support/free_port.h"
#include "support/receiver_fixture.h"
#include "support/sender_fixture.h"
#include "support/wait_for.h"
#include "udp_socket.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;
using Network::RtpInputEvent;

using Network::RtpStretchTransceiver;

using test_support::FreeUdpPort;

// Every stream here talks over loopback. What it sends goes to the fixture's `first`, whose Take
// hands back the datagrams, and what it receives comes in on a port of its own.
class RtpStretchTransceiverTest : public rtp_graph_test::SenderFixture {
 protected:
  // 5 ms at 48 kHz is 240 frames, so one WriteTone fills exactly one packet. `altMapping` chooses
  // between the two receiver modes that a scheme can stand for.
  Quorvel::Core::ClientRtpParams Params(RtpIoSyncScheme scheme, bool altMapping = false) {
    Quorvel::Core::ClientRtpParams params;
    params.Id = L"ingest-1";
    params.RtpFormat = AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2);
    params.RtpAudioDataLength = 5;
    params.SyncParams.Scheme = scheme;
    params.AltSyncModeMapping = altMapping;
    params.RecvTransport.Address1 = Network::SockAddr(L"127.0.0.1", FreeUdpPort());
    params.SendTransport.Address1 = first.Address();
    return params;
  }
  std::shared_ptr<RtpStretchTransceiver> Make(const std::wstring& name = L"Stream") {
    return RtpStretchTransceiver::Create(registry, *loop, name);
  }
  // 5 ms of a tone, interleaved.
  void WriteTone(Network::IRtpIo& io) {
    // Float on purpose, while the stream's own format is 16-bit: the write has to convert.
    static const auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 48000, 2);
    // 240 frames of two channels make 480 samples.
    std::vector<float> samples(480, 0.25f);
    io.Write(media::AudioBufferPtr::FromFloat(format, samples.data(), 240, 240));
  }
};

// The kind of buffer the receiver of a stream made.
ReceiverSyncMode BufferKind(const RtpStretchTransceiver& transceiver) {
  // Needs a stream with a receive side, since the receiver is dereferenced unchecked. DD is not
  // tested for: it is the answer when none of the three casts matches, so a missing buffer would
  // read as DD too.
  const auto& buffer = transceiver.GetReceiver()->GetStretchBuffer();
  if (std::dynamic_pointer_cast<Media::SoxrStretchBuffer>(buffer)) return ReceiverSyncMode::Soxr;
  if (std::dynamic_pointer_cast<Media::BypassStretchBuffer>(buffer)) return ReceiverSyncMode::Bypass;
  if (std::dynamic_pointer_cast<Media::RtpChannelsStretchBuffer>(buffer)) return ReceiverSyncMode::Channels;
  return ReceiverSyncMode::DD;
}

TEST_F(RtpStretchTransceiverTest, SyncSchemesPickTheReceiverBufferAndTheSender) {
  struct Case {
    RtpIoSyncScheme scheme;
    // Expected with AltSyncModeMapping off; `alternate` is the same with it on.
    ReceiverSyncMode normal;
    ReceiverSyncMode alternate;
    // One value for both mappings: the mapping changes the receiver's mode but not the choice of
    // sender.
    bool stretchSender;
  };
  // Only Channels and PtpOff_KM5XX depend on the mapping: Channels falls back to Bypass, while
  // PtpOff_KM5XX goes from Bypass to Soxr. The scheme given as the bare number 3 must end up like
  // NoSync.
  const Case cases[] = {
      {RtpIoSyncScheme::NoSync, ReceiverSyncMode::Bypass, ReceiverSyncMode::Bypass, false},
      {RtpIoSyncScheme::Channels, ReceiverSyncMode::Channels, ReceiverSyncMode::Bypass, false},
      {RtpIoSyncScheme::PtpOff, ReceiverSyncMode::Soxr, ReceiverSyncMode::Soxr, false},
      {RtpIoSyncScheme::PtpOn, ReceiverSyncMode::Soxr, ReceiverSyncMode::Soxr, false},
      {RtpIoSyncScheme::PtpOff_KM5XX, ReceiverSyncMode::Bypass, ReceiverSyncMode::Soxr, true},
      {static_cast<RtpIoSyncScheme>(3), ReceiverSyncMode::Bypass, ReceiverSyncMode::Bypass, false},
  };
  for (const Case& test : cases) {
    for (bool alt : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(test.scheme)) + (alt ? " alternate" : " normal"));
      // A new transceiver for each combination, so that nothing of the previous Init can carry
      // over.
      auto transceiver = Make();
      ASSERT_TRUE(transceiver->Init(Params(test.scheme, alt)).IsOk());
      const ReceiverSyncMode expected = alt ? test.alternate : test.normal;
      EXPECT_EQ(BufferKind(*transceiver), expected);
      EXPECT_EQ(transceiver->GetStretchSender() != nullptr, test.stretchSender);
      // The setup can be looked at only in senders derived from RtpAudioSenderBase; for another
      // kind the check is skipped, not failed.
      if (auto* sender = dynamic_cast<Network::RtpAudioSenderBase*>(transceiver->GetSender())) {
        // The sender's setup must name the same mode as the buffer that the receiver really made,
        // or the two sides of the stream would disagree.
        EXPECT_EQ(sender->GetSetup().ReceiverSyncMode, expected);
      }
    }
  }
}

TEST_F(RtpStretchTransceiverTest, AnUnnamedStreamIsNamedForItsClass) {
  auto transceiver = Make(L"");
  ASSERT_TRUE(transceiver->Init(Params(RtpIoSyncScheme::PtpOff)).IsOk());
  EXPECT_EQ(transceiver->GetName(), L"RtpStretchTransceiver");
  // rfind from position 0 can match only at the start, so a result of 0 means the receiver's name
  // begins with the class name, whatever follows it.
  EXPECT_EQ(transceiver->GetReceiver()->GetName().rfind(L"RtpStretchTransceiver", 0), 0u);
  auto* sender = dynamic_cast<Network::RtpAudioSenderBase*>(transceiver->GetSender());
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(sender->GetName(), L"RtpStretchTransceiver.Sender");
}

TEST_F(RtpStretchTransceiverTest, TheStretchSenderFollowsTheInverseOfTheReceiverRatio) {
  auto transceiver = Make();
  // The alternate mapping matters: it gives this scheme a Soxr receive buffer beside the stretch
  // sender, so there is a receiver ratio to follow.
  ASSERT_TRUE(transceiver->Init(Params(RtpIoSyncScheme::PtpOff_KM5XX, true)).IsOk());
  // No packet has arrived, so this is the ratio the receiver starts with.
  EXPECT_DOUBLE_EQ(transceiver->GetReceiver()->GetRatio(), 0.99981399375);
  auto* stretch = dynamic_cast<Network::RtpSoxrStretchSender*>(transceiver->GetStretchSender());
  ASSERT_NE(stretch, nullptr);
  ASSERT_TRUE(transceiver->Start().IsOk());
  // The ratio reaches the sender in the course of a write, so it is looked at only after one. 1 /
  // 0.99981399375 is about 1.000186: where the receive side runs slightly below one, the send side
  // runs as much above it.
  WriteTone(*transceiver);
  EXPECT_DOUBLE_EQ(stretch->GetAppliedRatio(), 1.0 / 0.99981399375);
}

TEST_F(RtpStretchTransceiverTest, NothingMovesBeforeStart) {
  auto transceiver = Make();
  ASSERT_TRUE(transceiver->Init(Params(RtpIoSyncScheme::PtpOff)).IsOk());
  WriteTone(*transceiver);
  // Nothing is expected, so the wait is kept short.
  EXPECT_TRUE(first.Take(std::chrono::milliseconds(10)).empty());
  // 7.0 is a marker that neither silence nor the stream's audio would give. It tells a Read that
  // leaves the caller's memory alone from one that fills it, even with zeros.
  std::vector<float> left(240, 7.0f), right(240, 7.0f);
  std::vector<float*> channels{left.data(), right.data()};
  transceiver->Read(std::span<float* const>(channels), 240);
  EXPECT_EQ(left[0], 7.0f);
  EXPECT_FALSE(transceiver->IsStreamOk());
  std::wostringstream statistics;
  EXPECT_FALSE(transceiver->DumpStatistics(statistics));
  EXPECT_TRUE(statistics.str().empty());

  ASSERT_TRUE(transceiver->Start().IsOk());
  WriteTone(*transceiver);
  // One write of 240 frames gives one 5 ms packet.
  EXPECT_EQ(first.Take().size(), 1u);
  transceiver->Read(std::span<float* const>(channels), 240);
  // Once started, Read fills the buffer although no packet was sent to this stream's port.
  EXPECT_NE(left[0], 7.0f);
}

TEST_F(RtpStretchTransceiverTest, WithoutReceiveSideWritesRunAtRatioOne) {
  auto params = Params(RtpIoSyncScheme::PtpOff_KM5XX);
  params.RecvEnabled = false;
  auto transceiver = Make();
  ASSERT_TRUE(transceiver->Init(params).IsOk());
  ASSERT_TRUE(transceiver->Start().IsOk());
  EXPECT_EQ(transceiver->GetReceiver(), nullptr);
  auto* stretch = dynamic_cast<Network::RtpSoxrStretchSender*>(transceiver->GetStretchSender());
  ASSERT_NE(stretch, nullptr);
  // Set off from 1.0 first, so that the 1.0 seen after the write was put there by the write and is
  // not just a starting value.
  stretch->SetRatio(2.0, 32);
  WriteTone(*transceiver);
  EXPECT_DOUBLE_EQ(stretch->GetAppliedRatio(), 1.0);
  EXPECT_FALSE(transceiver->IsStreamOk());
}

TEST_F(RtpStretchTransceiverTest, ASecondInitReplacesBothSidesAndLeavesTheStreamStopped) {
  auto transceiver = Make();
  ASSERT_TRUE(transceiver->Init(Params(RtpIoSyncScheme::PtpOff)).IsOk());
  ASSERT_TRUE(transceiver->Start().IsOk());
  // A weak pointer, so that the test does not keep the old receiver alive itself. It expires only
  // if the transceiver and everything else have let go of it.
  const std::weak_ptr<Network::RtpStretchReceiver> receiver = transceiver->GetReceiver();
  ASSERT_TRUE(transceiver->Init(Params(RtpIoSyncScheme::NoSync)).IsOk());
  // The stream was running before the second Init; the caller has to call Start again.
  EXPECT_FALSE(transceiver->IsStarted());
  EXPECT_TRUE(receiver.expired());
  // The new sender is built from the new parameters (its memory may be the old one's).
  auto* sender = dynamic_cast<Network::RtpAudioSenderBase*>(transceiver->GetSender());
  ASSERT_NE(sender, nullptr);
  // PtpOff would give Soxr here, so Bypass can come only from the second Init.
  EXPECT_EQ(sender->GetSetup().ReceiverSyncMode, ReceiverSyncMode::Bypass);
  EXPECT_EQ(transceiver->GetParams().SyncParams.Scheme, RtpIoSyncScheme::NoSync);
}

TEST_F(RtpStretchTransceiverTest, AFormatNoSenderTakesFailsInit) {
  auto params = Params(RtpIoSyncScheme::NoSync);
  // With no receive side, the failure has to come from the choice of sender.
  params.RecvEnabled = false;
  params.RtpFormat = AudioFormat();
  auto transceiver = Make();
  ErrInfo result = transceiver->Init(params);
  EXPECT_FALSE(result.IsOk());
  result.MarkHandled();
  EXPECT_EQ(transceiver->GetSender(), nullptr);
}

TEST(RtpInputEventTest, OnlyStreamOkAndStreamErrorBecomeInputEvents) {
  using Network::RtpStretchReceiverEvent;
  EXPECT_EQ(Network::InputEventFor(RtpStretchReceiverEvent::StreamOk), RtpInputEvent::InputOk);
  EXPECT_EQ(Network::InputEventFor(RtpStretchReceiverEvent::StreamError), RtpInputEvent::InputError);
  // Values other than the two events must give an empty optional and not some default event.
  for (int32_t other : {2, 3, -1}) {
    EXPECT_FALSE(Network::InputEventFor(static_cast<RtpStretchReceiverEvent>(other)).has_value());
  }
}

TEST_F(RtpStretchTransceiverTest, PacketsArrivingTellTheOwnerItsInputIsOk) {
  auto receiving = Make(L"Receiving");
  auto receiveParams = Params(RtpIoSyncScheme::PtpOff);
  receiveParams.SendEnabled = false;
  ASSERT_TRUE(receiving->Init(receiveParams).IsOk());
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<RtpInputEvent> events;
  // Set before Start so that the first event cannot be missed. The lock guards `events`, which the
  // handler fills while the test thread waits on it.
  receiving->SetEventHandler([&](RtpInputEvent event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    changed.notify_all();
  });
  ASSERT_TRUE(receiving->Start().IsOk());

  auto sending = Make(L"Sending");
  auto sendParams = Params(RtpIoSyncScheme::PtpOff);
  sendParams.RecvEnabled = false;
  // The second stream sends straight to the port the first one listens on.
  sendParams.SendTransport.Address1 = receiveParams.RecvTransport.Address1;
  ASSERT_TRUE(sending->Init(sendParams).IsOk());
  ASSERT_TRUE(sending->Start().IsOk());
  // 20 packets, 100 ms of audio.
  for (int i = 0; i < 20; ++i) WriteTone(*sending);

  std::unique_lock lock(mutex);
  // The predicate also covers an event that came before the wait began.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return !events.empty(); }));
  EXPECT_EQ(events.front(), RtpInputEvent::InputOk);
}

// Beside the server's stream (from the host the stream is sent to, on another port), another
// loopback host sends 200 packets of another tone with sequence numbers far away. None of them
// is read: the queue never resynchronises, the buffer holds the server's audio alone, and the
// drops are counted and logged once a minute at most.
TEST_F(RtpStretchTransceiverTest, OnlyTheServersHostFeedsTheStream) {
  ScopedCountingDebugLog log;
  // Time stands still until the test moves it, so the limit on log lines does not depend on how
  // long the sending takes.
  foundation::ManualClock clock;
  foundation::ScopedClock scopedClock(clock);
  Quorvel::Core::ClientRtpParams params = Params(RtpIoSyncScheme::NoSync);
  params.RecvTransport.RecvDelay = 20;
  // Nothing is read until all packets are in, so the store must hold 960 + 48000 frames; 2000 ms
  // is room for 96000.
  params.RecvTransport.RecvDelayMax = 2000;
  auto io = Make();
  ASSERT_TRUE(io->Init(params).IsOk());
  ASSERT_TRUE(io->Start().IsOk());

  rtp_peer::StreamFormat format;
  format.packetMs = 5;
  constexpr uint64_t kPackets = 200;
  const std::vector<rtp_graph_test::Bytes> served = rtp_graph_test::PeerDatagrams(format, 240 * kPackets, 0, "sine:1250");
  const std::vector<rtp_graph_test::Bytes> spoofed =
      rtp_graph_test::PeerDatagrams(format, 240 * kPackets, 30000, "sine:700");
  rtp_peer::UdpSocket server("127.0.0.1", 0);
  rtp_peer::UdpSocket spoofer("127.0.0.5", 0);
  const uint16_t port = params.RecvTransport.Address1.GetPort();
  const Network::RtpStretchReceiver& receiver = *io->GetReceiver();
  // The 20 ms RecvDelay at 48 kHz, which the buffer holds ahead of the first packet.
  const uint64_t preFill = 960;
  // Waits for the socket loop to have taken `packets` of each stream in.
  const auto taken = [&](uint64_t packets) {
    test_support::WaitFor(
        [&] {
          return receiver.GetStretchBuffer()->GetSize() >= preFill + 240 * packets &&
                 receiver.GetForeignDatagrams() >= packets;
        },
        std::chrono::seconds(5));
  };
  // In rounds that the socket's receive buffer holds.
  for (uint64_t i = 0; i < kPackets; ++i) {
    ASSERT_TRUE(spoofer.SendTo("127.0.0.1", port, spoofed[i]));
    ASSERT_TRUE(server.SendTo("127.0.0.1", port, served[i]));
    // After the first 20 rounds, for example, it waits for 960 + 4800 = 5760 frames and 20 foreign
    // datagrams.
    if ((i + 1) % 20 == 0) taken(i + 1);
  }
  const uint64_t expected = preFill + 240 * kPackets;
  EXPECT_EQ(receiver.GetForeignDatagrams(), kPackets);
  ASSERT_EQ(receiver.GetStretchBuffer()->GetSize(), expected);

  media::AudioBufferPtr played(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2), expected);
  io->Read(played);
  const auto* samples = reinterpret_cast<const int16_t*>(played->GetData());
  for (uint64_t i = 0; i < kPackets; ++i) {
    // Packet i starts after the pre-fill and i packets of 240 frames, times two samples a frame.
    // On the wire the audio follows the 12-byte RTP header, and 240 frames of 16-bit stereo are
    // 960 bytes.
    ASSERT_EQ(std::memcmp(samples + (preFill + 240 * i) * 2, served[i].data() + 12, 240 * 4), 0) << "packet " << i;
  }
  EXPECT_EQ(log.Log().CountContaining(L"RTP stream sync RESET"), 0u);
  // 200 datagrams but a single line, since the clock has not moved.
  EXPECT_EQ(log.Log().CountContaining(L"Stream.Receiver: RTP from 127.0.0.5:"), 1u);
  std::wostringstream text;
  io->DumpStatistics(text);
  EXPECT_NE(text.str().find(L"RtpAudioReceiver: foreign_datagrams=200"), std::wstring::npos) << text.str();

  // A second later, the next one is logged again, with the count of those left out. The socket
  // loop counts the datagram before it writes the line: the line is what is waited for.
  clock.AdvanceMs(1000);
  ASSERT_TRUE(spoofer.SendTo("127.0.0.1", port, spoofed[0]));
  test_support::WaitFor([&] { return log.Log().CountContaining(L"Stream.Receiver: RTP from 127.0.0.5:") >= 2; },
                        std::chrono::seconds(5));
  EXPECT_EQ(log.Log().CountContaining(L"Stream.Receiver: RTP from 127.0.0.5:"), 2u);
  // Of the first 200 only one was logged, so the new line reports 199 left out.
  EXPECT_EQ(log.Log().CountContaining(L" (" + std::to_wstring(kPackets - 1) + L" more left out)"), 1u);
}

}  // namespace
