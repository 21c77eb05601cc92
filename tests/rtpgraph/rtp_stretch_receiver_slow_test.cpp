// The stretch receiver in real time: an independent Opus sender (GStreamer) with a random first
// sequence number and timestamp (its payloader negotiates only the dynamic payload types 96 to
// 127, so the stream is set up with the fixed payload type 96), and the RTP test peer running 100 ppm fast into a soxr buffer (Bez6) read at
// the machine's clock. A watch notes the machine's holds: what falls within a hold longer than
// the run's margin and the recovery time after it is not judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "foundation/support/realtime_switch.h"
#include "media/buffers/audio_buffer.h"
#include "rtp_sender.h"
#include "support/counting_debug_log.h"
#include "support/free_port.h"
#include "support/holds_set_apart.h"
#include "support/machine_hold_watch.h"
#include "support/receiver_fixture.h"
#include "support/rtp_payload_type_names.h"
#include "udp_socket.h"

namespace Network {
namespace {

using Clock = std::chrono::steady_clock;

using test_support::EpochSeconds;
using test_support::FreeUdpPort;
using test_support::HoldsSetApart;

// Signal-to-noise ratio in dB of `samples` against the best-fitting sine near `hz` (frequency,
// amplitude and phase fitted).
double FittedSineSnrDb(const std::vector<float>& samples, double rate, double hz) {
  const auto snrAt = [&](double f) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    const double w = 2.0 * std::numbers::pi * f / rate;
    for (size_t m = 0; m < samples.size(); ++m) {
      const double s = std::sin(w * m), c = std::cos(w * m), y = samples[m];
      ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double signal = 0, noise = 0;
    for (size_t m = 0; m < samples.size(); ++m) {
      const double fit = a * std::sin(w * m) + b * std::cos(w * m);
      signal += fit * fit;
      noise += (samples[m] - fit) * (samples[m] - fit);
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-300));
  };
  double best = hz, step = 0.5;
  for (int round = 0; round < 12; ++round, step /= 2) {
    for (double f : {best - step, best + step}) {
      if (snrAt(f) > snrAt(best)) best = f;
    }
  }
  return snrAt(best);
}

// The frequency of a tone from its rising zero crossings.
double ZeroCrossingHz(const std::vector<float>& samples, double rate) {
  double first = -1, last = -1;
  uint64_t crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double at = double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : double(crossings - 1) * rate / (last - first);
}

TEST(RtpStretchReceiverSlowTest, GStreamerOpusSender) {
  // The buffer as deep as the end-to-end runs' and eight seconds of stream, so that a hold of the
  // machine past the margin, set apart with its recovery, leaves most of the run to judge (with
  // 60 ms and three seconds a 63 ms hold left 0.1 s of 1.9 s).
  constexpr auto kDelay = std::chrono::milliseconds(200);  // the buffer's
  constexpr auto kMargin = HoldsSetApart::MarginOf(kDelay);
  const test_support::MachineHoldWatch watch{HoldsSetApart::kWatchThreshold};
  ScopedCountingDebugLog log;
  rtp_graph_test::ReceiverBench bench;
  rtp_peer::StreamFormat format;
  format.codec = rtp_peer::Codec::Opus;
  format.channels = 1;
  format.packetMs = 20;
  RtpReceiverSetup setup = rtp_graph_test::ReceiverSetupFor(format, kDelay.count(), 10000);
  setup.FixedPayloadType = rtp_test::kFixedPayloadType;
  const uint16_t port = FreeUdpPort();
  setup.Address1 = SockAddr(L"127.0.0.1", port);
  auto receiver = bench.Make();
  ASSERT_TRUE(receiver->Init(setup).IsOk());

  // Eight seconds of a 440 Hz tone in 20 ms Opus frames, paced by GStreamer's clock.
  const std::string command = "gst-launch-1.0 -q audiotestsrc is-live=true freq=440 volume=0.5 num-buffers=400 "
                              "samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=20 ! "
                              "rtpopuspay pt=" + std::to_string(rtp_test::kFixedPayloadType) +
                              " ! udpsink host=127.0.0.1 port=" + std::to_string(port);
  std::atomic<bool> done = false;
  int status = -1;
  std::thread sender([&] {
    status = std::system(command.c_str());
    done = true;
  });
  const std::wstring error = L"RTP STREAM ERROR";
  Clock::time_point firstOk{};
  // The stream errors logged so far, at each look from a second after the stream came up.
  std::vector<std::pair<Clock::time_point, size_t>> errorsSeen;
  while (!done) {
    const bool ok = receiver->IsStreamOk();
    if (ok && firstOk == Clock::time_point{}) firstOk = Clock::now();
    if (firstOk != Clock::time_point{} && Clock::now() - firstOk > std::chrono::seconds(1)) {
      errorsSeen.emplace_back(Clock::now(), log.Log().CountContaining(error));
    }
    // Real time: the stream is watched every 50 ms while GStreamer sends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  sender.join();
  ASSERT_EQ(status, 0) << command;
  ASSERT_NE(firstOk, Clock::time_point{});
  ASSERT_GE(errorsSeen.size(), 2u);
  const HoldsSetApart held(watch, kMargin);
  std::cout << held.Report() << std::endl;
  size_t judgedErrors = 0;
  for (size_t i = 1; i < errorsSeen.size(); ++i) {
    if (held.Judges(EpochSeconds(errorsSeen[i - 1].first), EpochSeconds(errorsSeen[i].first))) {
      judgedErrors += errorsSeen[i].second - errorsSeen[i - 1].second;
    }
  }
  EXPECT_EQ(judgedErrors, 0u) << held.Report();
  EXPECT_TRUE(held.LeavesEnough(EpochSeconds(errorsSeen.front().first), EpochSeconds(errorsSeen.back().first)));

  // Real time: the last packets on their way are received.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint64_t frames = receiver->GetStretchBuffer()->GetSize();
  media::AudioBufferPtr out(media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 1, nullptr), frames);
  receiver->Read(out);
  const auto* samples = reinterpret_cast<const float*>(out->GetData());
  // After the pre-fill and the codec's start, a second and a half of the tone.
  ASSERT_GT(frames, 48000u * 2);
  const std::vector<float> tone(samples + 48000 / 2, samples + 48000 * 2);
  const double hz = ZeroCrossingHz(tone, 48000);
  std::cout << "GStreamer Opus tone: " << hz << " Hz over " << frames << " frames\n";
  EXPECT_NEAR(hz, 440.0, 1.0);
}

// The peer sends a 1 kHz tone 100 ppm fast; the soxr buffer (Bez6) is read every 10 ms at the
// machine's clock. Once the ratio has settled, the tone stays clean: no underflow. The reading
// thread stands for a device and the sender for the server: like the receiver's socket loop, they
// run at the program's real-time priority where the machine grants it. At normal priority on a
// busy machine their delays moved the ratio by tens of ppm, and the tone fell below 50 dB.
TEST(RtpStretchReceiverSlowTest, SoxrBufferFollowsAFastSender) {
  constexpr auto kDelay = std::chrono::milliseconds(100);  // the buffer's
  constexpr auto kMargin = HoldsSetApart::MarginOf(kDelay);
  const test_support::MachineHoldWatch watch{HoldsSetApart::kWatchThreshold};
  test_support::RealtimeSwitch realtime(true);
  ScopedCountingDebugLog log;
  rtp_graph_test::ReceiverBench bench;
  rtp_peer::StreamFormat format;
  format.codec = rtp_peer::Codec::PcmFloat;
  format.channels = 1;
  format.packetMs = 5;
  RtpReceiverSetup setup = rtp_graph_test::ReceiverSetupFor(format, kDelay.count(), 400);
  setup.ReceiverSyncMode = ReceiverSyncMode::Soxr;
  setup.SyncParams.Scheme = RtpIoSyncScheme::PtpOff;
  setup.SyncParams.ResamplerType = RtpIoResamplerType::Bez6;
  const uint16_t port = FreeUdpPort();
  setup.Address1 = SockAddr(L"127.0.0.1", port);
  auto receiver = bench.Make();
  ASSERT_TRUE(receiver->Init(setup).IsOk());

  const double seconds = 20;
  std::thread sender([&] {
    test_support::RealtimeThreadScope realtimeSender;
    rtp_peer::SenderOptions options;
    options.format = format;
    options.source = "sine:1000";
    options.ppm = 100;
    options.seconds = seconds;
    rtp_peer::UdpSocket socket("127.0.0.1", 0);
    rtp_peer::RunSender(options, [&](const rtp_peer::Bytes& datagram) { socket.SendTo("127.0.0.1", port, datagram); });
  });
  std::vector<float> played;
  media::AudioBufferPtr period(media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 1, nullptr), 480);
  played.reserve(size_t(seconds * 48000));
  const Clock::time_point start = Clock::now();
  {
    test_support::RealtimeThreadScope realtimeReader;
    for (int n = 0; n < int(seconds * 100) - 50; ++n) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (n + 1)));
      receiver->Read(period);
      const auto* samples = reinterpret_cast<const float*>(period->GetData());
      played.insert(played.end(), samples, samples + 480);
    }
  }
  sender.join();

  // Each second was played from `start` on, read at the machine's clock.
  const HoldsSetApart held(watch, kMargin);
  std::cout << held.Report() << std::endl;
  const auto secondAt = [&](size_t second) { return EpochSeconds(start + std::chrono::seconds(second)); };
  std::vector<double> snrs;
  constexpr size_t kSettled = 12;
  size_t second = kSettled;
  for (; (second + 1) * 48000 <= played.size(); ++second) {
    const std::vector<float> window(played.begin() + long(second * 48000), played.begin() + long((second + 1) * 48000));
    const double snr = FittedSineSnrDb(window, 48000, 1000.0);
    const bool judged = held.Judges(secondAt(second), secondAt(second + 1));
    if (judged) snrs.push_back(snr);
    std::cout << "second " << second << ": SNR " << snr << " dB" << (judged ? "" : " (held)") << "\n";
  }
  EXPECT_TRUE(held.LeavesEnough(secondAt(kSettled), secondAt(second)));
  std::sort(snrs.begin(), snrs.end());
  ASSERT_FALSE(snrs.empty());
  std::cout << "soxr Bez6, sender 100 ppm fast: SNR after settling, median " << snrs[snrs.size() / 2] << " dB, worst "
            << snrs.front() << " dB, ratio " << receiver->GetRatio() << "\n";
  // The median: a second in which a loaded machine stalled the reading thread is not the
  // receiver's doing. Ten milliseconds of silence from an underflow put a one-second window near
  // 20 dB, while a ratio still steering on a slow machine costs only a few dB of the 60 or more a
  // quiet run gives; the bound sits between the two, and the figure is printed.
  EXPECT_GE(snrs[snrs.size() / 2], 50.0);
}

}  // namespace
}  // namespace Network
