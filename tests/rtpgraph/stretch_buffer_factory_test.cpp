// The stretch buffer factory: the kind of buffer each record gets, its labels, and no soxr buffer
// handed out uninitialised.
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace Media
