// The stretch buffers with real threads: a producer pushing 5 ms packets and a consumer pulling
// 10 ms periods on their own clocks for ten seconds, while a third thread asks for statistics,
// the ratio and a resynchronisation as the brain and the transceiver do. Run under
// ThreadSanitizer in CI, where every data race fails the pass.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/metrics/registry.h"
#include "foundation/threads/thread_starter.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"

namespace Media {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr auto kRun = std::chrono::seconds(10);

Network::RtpStreamSetup Record(::ReceiverSyncMode mode, int32_t resampleOnPull) {
  Network::RtpStreamSetup record;
  record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, kRate, kChannels);
  record.RecvDelay = 15;
  record.RecvDelayMax = 30;
  record.SyncParams.ResamplerType = ::RtpIoResamplerType::Bez6;
  record.ReceiverSyncMode = mode;
  record.ResampleOnPull = resampleOnPull;
  record.RealIoRatioEnabled = true;
  record.RatioTrace = true;
  record.ResamplerTimeStats = true;
  record.Name = L"rx";
  return record;
}

// Runs `body(tick)` every `period` until `end`, paced by the steady clock.
template <typename Body>
void Every(std::chrono::milliseconds period, Clock::time_point end, Body body) {
  Clock::time_point next = Clock::now();
  for (uint64_t tick = 0; next < end; ++tick) {
    body(tick);
    next += period;
    std::this_thread::sleep_until(next);
  }
}

TEST(StretchBufferThreads, PushPullAndControlOnTheirOwnThreads) {
  metrics::Registry registry;
  const std::vector<std::shared_ptr<ISyncStretchBuffer>> buffers = {
      CreateSoxrStretchBuffer(registry, Record(::ReceiverSyncMode::Soxr, 0)),
      CreateSoxrStretchBuffer(registry, Record(::ReceiverSyncMode::Soxr, 1)),
      CreateChannelsStretchBuffer(registry, Record(::ReceiverSyncMode::Channels, 1)),
  };
  std::vector<std::atomic<uint64_t>> audible(buffers.size());
  const Clock::time_point end = Clock::now() + kRun;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < buffers.size(); ++i) {
    ASSERT_NE(buffers[i], nullptr) << i;
    ISyncStretchBuffer& buffer = *buffers[i];
    threads.push_back(os::StartThread("push", [&buffer, end] {
      std::vector<float> packet(kRate / 200 * kChannels);
      uint64_t frame = 0;
      Every(std::chrono::milliseconds(5), end, [&](uint64_t) {
        const uint64_t frames = kRate / 200;
        for (uint64_t n = 0; n < frames; ++n, ++frame) {
          const float value = static_cast<float>(0.5 * std::sin(0.13 * double(frame)));
          for (uint32_t c = 0; c < kChannels; ++c) packet[c * frames + n] = value;
        }
        uint64_t count = frames;
        buffer.Push(packet.data(), count);
      });
    }));
    threads.push_back(os::StartThread("pull", [&buffer, &heard = audible[i], end] {
      std::vector<float> period(kRate / 100 * kChannels);
      Every(std::chrono::milliseconds(10), end, [&](uint64_t) {
        uint64_t frames = kRate / 100;
        if (buffer.Pull(period.data(), frames) && period[frames / 2] != 0.0f) heard.fetch_add(1);
      });
    }));
    threads.push_back(os::StartThread("control", [&buffer, end] {
      Every(std::chrono::milliseconds(250), end, [&](uint64_t tick) {
        std::wostringstream text;
        buffer.DumpStatistics(text);
        buffer.GetSize();
        EXPECT_TRUE(std::isfinite(buffer.GetRatio()));
        if (tick == 20) buffer.OnSyncError();
      });
    }));
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < buffers.size(); ++i) EXPECT_GT(audible[i].load(), 100u) << i;
}

}  // namespace
}  // namespace Media
