// Two stretch transceivers in full duplex over UDP on loopback, each device on its own simulated
// clock, the clocks 100 ppm apart: each side reads and writes one 10 ms period at a time, in the
// order of their simulated times, and before the next period the test waits until the other
// side's receiver has rendered the datagrams just sent, so the run follows simulated time and not
// the real clock. Side B plays back what it hears and captures it again, so side A hears its own
// tone after a round trip.
//
// The stretch buffers weigh their fills by the time they are held, on the clock in force: a
// manual clock installed before the socket loop starts reads the simulated time.
//
// The two 10 ms grids beat: once every 1 / (100 ppm × 100 periods a second) = 100 s one period of
// the slower device meets two periods of the faster one (or none). Weighed by time, the fill
// follows the grids' phase in between, so the rate is known within the first minute and the fill
// drains to the target over the next; the test judges the ten minutes after two of settling.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/time/clock.h"
#include "media/buffers/audio_buffer.h"
#include "net/sync/sync_source.h"
#include "rtpgraph/receive/rtp_stretch_receiver.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "rtpgraph/transceiver/rtp_stretch_transceiver.h"
#include "support/counting_debug_log.h"
#include "support/free_port.h"
#include "support/sender_fixture.h"
#include "support/sine_fit.h"
#include "udp_socket.h"

namespace {

using media::AudioCodecType;
using media::AudioFormat;

constexpr uint32_t kRate = 48000;
constexpr uint64_t kPeriod = 480;   // frames of a device period, 10 ms
constexpr uint64_t kPacket = 240;   // frames of an RTP packet, 5 ms
constexpr double kTargetMs = 15;
constexpr double kSettleSeconds = 120;
constexpr double kSeconds = kSettleSeconds + 600;
constexpr double kToneHz = 1000;
constexpr double kMarkerSecond = 450;  // side A's tone pauses for 50 ms here
constexpr uint64_t kMarkerFrames = 2400;

// Follows what a receiver renders: it announces the position of each packet just before pushing
// it into its stretch buffer.
class RenderWatch : public Network::ISyncTarget {
 public:
  void OnSync(Network::ISyncSource* /*source*/, int64_t position, uint32_t /*rate*/) override {
    {
      std::lock_guard lock(_mutex);
      _position = position;
    }
    _changed.notify_all();
  }

  // Until the packet at `position` is being rendered.
  bool WaitFor(int64_t position) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(5), [&] { return _position >= position; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  int64_t _position = -1;
};

// The datagrams a side sent have all been rendered into the other side's stretch buffer: the
// test sends that receiver a datagram too short to be RTP after them, waits until the last
// packet is being rendered, and then until the short one is counted, which the socket loop does
// once it has handled everything before it (loopback keeps the order).
class Fence {
 public:
  Fence() : _socket("127.0.0.1", 0) {}

  bool Pass(const Network::RtpStretchReceiver& receiver, RenderWatch& watch, uint16_t port, int64_t lastPacket) {
    if (!_socket.SendTo("127.0.0.1", port, rtp_peer::Bytes{0})) return false;
    ++_sent[port];
    if (!watch.WaitFor(lastPacket)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (receiver.GetShortDatagrams() < _sent[port]) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  rtp_peer::UdpSocket _socket;
  std::map<uint16_t, uint64_t> _sent;
};

struct Side {
  RenderWatch watch;  // outlives the transceiver, whose receiver calls it
  std::shared_ptr<Network::RtpStretchTransceiver> io;
  uint16_t port = 0;
  double rate = kRate;  // device frames per simulated second
  uint64_t periods = 0;
  std::vector<float> played;  // every frame played, channel 0
  double fillSum = 0;               // fill (ms) × simulated seconds since the second began
  std::vector<double> secondFills;  // time-weighted mean fill of each simulated second, ms
  size_t faultsSettling = 0;  // under- and overflows logged while settling

  double NextTime() const { return static_cast<double>((periods + 1) * kPeriod) / rate; }
  Media::SoxrStretchBuffer& Buffer() const {
    return dynamic_cast<Media::SoxrStretchBuffer&>(*io->GetReceiver()->GetStretchBuffer());
  }
  double FillMs() const { return static_cast<double>(Buffer().GetSize()) * 1000.0 / kRate; }
  // The buffer's under- and overflows so far, from its log lines.
  size_t Faults(const CountingDebugLog& log) const {
    return log.CountContaining(io->GetParams().Id + L".Soxr: Total ");
  }
};

// Median and worst SNR of `samples` (at `hz` cycles a second of their own rate) over windows
// of 10 ms: the ratio control steps the ratio once a second, and a longer window holding a step
// would no longer be one steady tone.
std::pair<double, double> ToneSnrDb(const std::vector<float>& samples, double hz) {
  std::vector<double> snr, window;
  for (float sample : samples) {
    window.push_back(sample);
    if (window.size() == kPeriod) {
      snr.push_back(rtp_graph_test::SineSnrDb(window, 2 * std::numbers::pi * hz / kRate));
      window.clear();
    }
  }
  std::sort(snr.begin(), snr.end());
  return {snr[snr.size() / 2], snr.front()};
}

// The manual clock, in place before the fixture's socket loop starts and until it has stopped.
class SimulatedClock {
 protected:
  // Moves the clock to `seconds` of simulated time.
  void AdvanceTo(double seconds) {
    clock.AdvanceTo(_origin + static_cast<uint64_t>(std::llround(seconds * double(foundation::kTicksPerSecond))));
  }

  foundation::ManualClock clock;

 private:
  const foundation::ScopedClock _scoped{clock};
  const uint64_t _origin = clock.PerfCounter();
};

class RtpStretchTransceiverDriftTest : public SimulatedClock, public rtp_graph_test::SenderFixture {
 protected:
  static Quorvel::Core::ClientRtpParams Params(const std::wstring& id, uint16_t receivePort, uint16_t sendPort) {
    Quorvel::Core::ClientRtpParams params;
    params.Id = id;
    params.RtpFormat = AudioFormat(AudioCodecType::PCM16Fixed, kRate, 2);
    params.RtpAudioDataLength = static_cast<uint32_t>(kPacket * 1000 / kRate);
    params.SyncParams.Scheme = ::RtpIoSyncScheme::PtpOff;
    params.RecvTransport.Address1 = Network::SockAddr(L"127.0.0.1", receivePort);
    params.SendTransport.Address1 = Network::SockAddr(L"127.0.0.1", sendPort);
    params.RecvTransport.RecvDelay = static_cast<int32_t>(kTargetMs);
    params.RecvTransport.RecvDelayMax = 30;
    return params;
  }
};

TEST_F(RtpStretchTransceiverDriftTest, FullDuplexHoldsBothFillsAtTheTarget) {
  ScopedCountingDebugLog log;  // the receivers' buffers log each under- and overflow
  log.Log().SetLogStreamState(L"*.Receiver.Log", true);
  Side a, b;
  b.rate = kRate * (1 + 100e-6);
  a.port = test_support::FreeUdpPort();
  b.port = test_support::FreeUdpPort();
  a.io = Network::RtpStretchTransceiver::Create(registry, *loop, L"A");
  b.io = Network::RtpStretchTransceiver::Create(registry, *loop, L"B");
  ASSERT_TRUE(a.io->Init(Params(L"A", a.port, b.port)).IsOk());
  ASSERT_TRUE(b.io->Init(Params(L"B", b.port, a.port)).IsOk());
  a.io->GetReceiver()->AddTarget(&a.watch);
  b.io->GetReceiver()->AddTarget(&b.watch);
  ASSERT_TRUE(a.io->Start().IsOk());
  ASSERT_TRUE(b.io->Start().IsOk());

  const auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, kRate, 2);
  std::vector<float> playback(kPeriod * 2), capture(kPeriod * 2);
  const media::AudioBufferPtr playbackBuffer = media::AudioBufferPtr::FromFloat(format, playback.data(), kPeriod, kPeriod);
  const media::AudioBufferPtr captureBuffer = media::AudioBufferPtr::FromFloat(format, capture.data(), kPeriod, kPeriod);
  const auto markerFrame = static_cast<uint64_t>(kMarkerSecond * kRate);

  Fence fence;
  double last = 0;
  for (;;) {
    Side& side = a.NextTime() <= b.NextTime() ? a : b;
    Side& other = &side == &a ? b : a;
    const double now = side.NextTime();
    if (now > kSeconds) break;
    // Each side's fill since the last event, weighted by how long it was held: the fill jumps
    // with every push and pull, and only its mean over time is the delay the buffer adds.
    for (Side* each : {&a, &b}) {
      const double fillMs = each->FillMs();
      const double secondStart = std::floor(now);
      if (secondStart > std::floor(last)) {
        each->secondFills.push_back(each->fillSum + fillMs * (secondStart - last));
        each->fillSum = fillMs * (now - secondStart);
      } else {
        each->fillSum += fillMs * (now - last);
      }
    }
    last = now;
    AdvanceTo(now);
    const uint64_t firstFrame = side.periods * kPeriod;
    ++side.periods;

    ASSERT_TRUE(playbackBuffer->ResizeFrames(kPeriod));
    side.io->Read(playbackBuffer);
    for (uint64_t n = 0; n < kPeriod; ++n) side.played.push_back(playback[2 * n]);
    if (&side == &a) {
      for (uint64_t n = 0; n < kPeriod; ++n) {
        const uint64_t frame = firstFrame + n;
        const bool pause = frame >= markerFrame && frame < markerFrame + kMarkerFrames;
        capture[2 * n] = capture[2 * n + 1] =
            pause ? 0.0f : 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * kToneHz * double(frame) / kRate));
      }
    } else {
      capture = playback;  // side B sends back what it plays
    }
    ASSERT_TRUE(captureBuffer->ResizeFrames(kPeriod));
    side.io->Write(captureBuffer);
    const auto lastPacket = static_cast<int64_t>(side.periods * kPeriod - kPacket);
    ASSERT_TRUE(fence.Pass(*other.io->GetReceiver(), other.watch, other.port, lastPacket))
        << "the other side never received the period ending at " << now << " s";

    if (now <= kSettleSeconds) side.faultsSettling = side.Faults(log.Log());
  }

  for (Side* side : {&a, &b}) {
    const char* name = side == &a ? "A" : "B";
    SCOPED_TRACE(name);
    EXPECT_EQ(side->Faults(log.Log()), side->faultsSettling) << "under- or overflows after settling";
    const auto settled = side->secondFills.begin() + static_cast<ptrdiff_t>(kSettleSeconds);
    const auto [lowest, highest] = std::minmax_element(settled, side->secondFills.end());
    std::printf("side %s: %zu under- or overflows while settling; fill after settling %.2f .. %.2f ms (target %.0f); "
                "per minute:",
                name, side->faultsSettling, *lowest, *highest, kTargetMs);
    for (size_t s = 0; s < side->secondFills.size(); s += 60) std::printf(" %.2f", side->secondFills[s]);
    std::printf("\n");
    EXPECT_GE(*lowest, kTargetMs - 1.0);
    EXPECT_LE(*highest, kTargetMs + 1.0);
  }

  // Round trip: where side A hears the pause it made.
  size_t pauseHeard = 0;
  for (size_t n = markerFrame; n + kPacket < a.played.size() && pauseHeard == 0; ++n) {
    bool quiet = true;
    for (size_t k = 0; k < kPacket && quiet; ++k) quiet = std::fabs(a.played[n + k]) < 0.01f;
    if (quiet) pauseHeard = n;
  }
  ASSERT_GT(pauseHeard, 0u);
  const double roundTripMs = static_cast<double>(pauseHeard - markerFrame) * 1000.0 / kRate;
  // A minute of each side's playback after settling, before the pause: B hears A's tone once
  // (at B's rate it is 100 ppm lower), A hears it back.
  const auto minute = [](const Side& side) {
    const auto start = side.played.begin() + static_cast<ptrdiff_t>(kSettleSeconds * kRate);
    return std::vector<float>(start, start + 60 * kRate);
  };
  const auto [oneWay, oneWayWorst] = ToneSnrDb(minute(b), kToneHz * kRate / b.rate);
  const auto [roundTrip, roundTripWorst] = ToneSnrDb(minute(a), kToneHz);
  std::printf("round trip %.1f ms; tone SNR in 10 ms windows, median (worst): A to B %.1f (%.1f) dB, back at A "
              "%.1f (%.1f) dB\n",
              roundTripMs, oneWay, oneWayWorst, roundTrip, roundTripWorst);
  RecordProperty("round_trip_ms", std::to_string(roundTripMs));
  RecordProperty("tone_snr_one_way_db", std::to_string(oneWay));
  RecordProperty("tone_snr_round_trip_db", std::to_string(roundTrip));
  // Two target fills, a period in flight each way and the packetising.
  EXPECT_LT(roundTripMs, 2 * (kTargetMs + 1.0) + 2 * 10 + 10);
  EXPECT_GT(oneWayWorst, 60.0);
  EXPECT_GT(roundTripWorst, 60.0);
}

}  // namespace
