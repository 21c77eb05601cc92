// The stretch buffer factory: the kind of buffer each record gets, its labels, and no soxr buffer
// handed out uninitialised.
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/metrics/registry.h"
#include "rtpgraph/stretch_buffer/bypass_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/channels_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_pull.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_push.h"
#include "support/counting_debug_log.h"

namespace Media {
namespace {

enum class Kind { None, OnPush, OnPull, Bypass, Channels };

Kind KindOf(const std::shared_ptr<ISyncStretchBuffer>& buffer) {
  if (!buffer) return Kind::None;
  if (dynamic_cast<SoxrStretchBufferOnPush*>(buffer.get())) return Kind::OnPush;
  if (dynamic_cast<SoxrStretchBufferOnPull*>(buffer.get())) return Kind::OnPull;
  if (dynamic_cast<BypassStretchBuffer*>(buffer.get())) return Kind::Bypass;
  if (dynamic_cast<RtpChannelsStretchBuffer*>(buffer.get())) return Kind::Channels;
  return Kind::None;
}

Network::RtpStreamSetup Record(int32_t mode, int32_t resampleOnPull = 1) {
  Network::RtpStreamSetup record;
  record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2);
  record.RecvDelay = 15;
  record.RecvDelayMax = 30;
  record.ReceiverSyncMode = static_cast<::ReceiverSyncMode>(mode);
  record.ResampleOnPull = resampleOnPull;
  record.Name = L"rx";
  return record;
}

TEST(StretchBufferFactory, KindByRecord) {
  metrics::Registry registry;
  struct Case {
    int32_t mode;
    int32_t resampleOnPull;
    Kind sync;      // from CreateAndInitSyncStretchBuffer
    Kind channels;  // from CreateChannelsStretchBuffer
  } cases[] = {
      {0, 1, Kind::None, Kind::None},     {1, 0, Kind::OnPush, Kind::None},      {1, 1, Kind::OnPull, Kind::None},
      {1, 7, Kind::OnPull, Kind::None},   {2, 1, Kind::Bypass, Kind::None},      {3, 1, Kind::None, Kind::Channels},
      {4, 1, Kind::None, Kind::None},     {-1, 1, Kind::None, Kind::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOf(CreateAndInitSyncStretchBuffer(registry, Record(c.mode, c.resampleOnPull))), c.sync) << c.mode;
    EXPECT_EQ(KindOf(CreateChannelsStretchBuffer(registry, Record(c.mode, c.resampleOnPull))), c.channels) << c.mode;
  }
  // Made ready to use, labelled for the stream.
  EXPECT_EQ(CreateSoxrStretchBuffer(registry, Record(1))->GetSize(), 0u);
  EXPECT_EQ(CreateBypassStretchBuffer(registry, Record(2))->GetSize(), 720u);
  EXPECT_FALSE(registry.Collect({{"device_id", "rx"}, {"comp_id", "soxr_stretch_buffer"}}).empty());
  EXPECT_FALSE(registry.Collect({{"device_id", "rx"}, {"comp_id", "bypass_stretch_buffer"}}).empty());
}

TEST(StretchBufferFactory, SoxrBufferThatCannotInitIsNotHandedOut) {
  ScopedCountingDebugLog log;
  metrics::Registry registry;
  Network::RtpStreamSetup record = Record(1);
  record.SyncParams.ResamplerType = ::RtpIoResamplerType::Soxr;
  SoxrStretchBuffer::FailResamplerInitsForTest(1);
  EXPECT_EQ(CreateAndInitSyncStretchBuffer(registry, record), nullptr);
  EXPECT_TRUE(log.Log().HasLine(L"Cannot initialize rx.Soxr"));
  EXPECT_TRUE(log.Log().HasLine(L"Cannot init SoxrStretchBuffer"));
  EXPECT_TRUE(log.Log().HasLineContaining(L"Error upon creating SoxrStretchBuffer: "));
  EXPECT_NE(CreateAndInitSyncStretchBuffer(registry, record), nullptr);
}

// A stream a server describes with a rate or channel count no buffer is sized for gets no buffer
// of any kind, and its target beyond the size gets a bypass buffer that pre-fills at most the
// size.
TEST(StretchBufferFactory, RatesAndChannelsBeyondTheLimitsGetNoBufferAndTheTargetStaysInTheSize) {
  ScopedCountingDebugLog log;
  metrics::Registry registry;
  for (const auto& [rate, channels] : {std::pair{4294967295u, 1u}, {384001u, 1u}, {48000u, 257u}, {0u, 1u}}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
    for (int32_t mode : {1, 2, 3}) {
      Network::RtpStreamSetup record = Record(mode);
      record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, rate, channels);
      EXPECT_EQ(CreateAndInitSyncStretchBuffer(registry, record), nullptr) << mode;
      EXPECT_EQ(CreateChannelsStretchBuffer(registry, record), nullptr) << mode;
    }
  }
  EXPECT_TRUE(log.Log().HasLine(L"rx: no stretch buffer for 48000 Hz and 257 channels (at most 384000 Hz and 256 channels)"));

  Network::RtpStreamSetup record = Record(2);
  record.RecvDelay = 2147483647;
  record.RecvDelayMax = 2147483647;
  const auto bypass = std::dynamic_pointer_cast<BypassStretchBuffer>(CreateAndInitSyncStretchBuffer(registry, record));
  ASSERT_NE(bypass, nullptr);
  EXPECT_EQ(bypass->GetCapacityFrames(), 480000u);
  EXPECT_EQ(bypass->GetTargetFrames(), 480000u);
  EXPECT_EQ(bypass->GetSize(), 480000u);
  EXPECT_TRUE(log.Log().HasLine(L"rx.Bypass: Stretch buffer target changed to 10000 ms."));
  record.ReceiverSyncMode = ::ReceiverSyncMode::Soxr;
  EXPECT_NE(CreateAndInitSyncStretchBuffer(registry, record), nullptr);
}

// A server's "rtp-delay" 0 with "rtp-delay-max" 0 under NoSync: the bypass buffer the receiver
// gets for it still plays every packet of a 10 ms stream, whichever of a packet and the device's
// pull comes first, and a record whose size is below one packet gets room for one.
TEST(StretchBufferFactory, ABypassBufferOfNoDelayPlaysEveryPacket) {
  ScopedCountingDebugLog log;
  metrics::Registry registry;
  Network::RtpStreamSetup record = Record(2);
  record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 1);
  record.RecvDelay = 0;
  record.RecvDelayMax = 0;
  record.RtpAudioDataLength = 10;
  const std::shared_ptr<ISyncStretchBuffer> buffer = CreateAndInitSyncStretchBuffer(registry, record);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(log.Log().HasLine(L"rx.Bypass: Stretch buffer size changed to 20 ms."));

  // Packet i holds the samples 480 i + 1 ... 480 (i + 1); silence is 0.
  constexpr uint64_t kPacket = 480;
  uint64_t pushed = 0;
  std::vector<float> played;
  const auto push = [&] {
    std::vector<float> packet(kPacket);
    for (float& sample : packet) sample = float(++pushed);
    uint64_t frames = kPacket;
    buffer->Push(packet.data(), frames);
  };
  const auto pull = [&] {
    std::vector<float> out(kPacket);
    uint64_t frames = kPacket;
    buffer->Pull(out.data(), frames);
    for (float sample : out) {
      if (sample != 0.0f) played.push_back(sample);
    }
  };
  // Packets before their pulls; then one late (its pull comes first), after which each packet
  // waits a pull in the buffer.
  for (int i = 0; i < 10; ++i) push(), pull();
  pull();
  push();
  for (int i = 0; i < 10; ++i) push(), pull();
  pull();
  ASSERT_EQ(played.size(), pushed);
  for (uint64_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], float(i + 1)) << i;

  // 100 ms packets with a size of 50 ms: the buffer holds a whole packet.
  record.RecvDelayMax = 50;
  record.RtpAudioDataLength = 100;
  const auto large = std::dynamic_pointer_cast<BypassStretchBuffer>(CreateAndInitSyncStretchBuffer(registry, record));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->GetCapacityFrames(), 4800u);
  std::vector<float> packet(4800, 1.0f);
  uint64_t frames = packet.size();
  large->Push(packet.data(), frames);
  EXPECT_EQ(large->GetSize(), 4800u);
}

}  // namespace
}  // namespace Media
