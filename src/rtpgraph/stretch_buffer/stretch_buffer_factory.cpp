/*
 * Builds a soxr, bypass or per-channel stretch buffer out of a stream record. Each function that
 * builds from a record checks the format before it constructs anything, because the storage is
 * sized from it. A soxr buffer takes two steps, construction and then Init, and is released to the
 * caller only when both succeed; the other two kinds are configured through their constructors
 * alone. Refusal is a null pointer, so callers must test the result.
 */
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "media/audio_limits.h"
#include "rtpgraph/stats/metric_labels.h"
#include "rtpgraph/stretch_buffer/bypass_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/channels_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_pull.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_push.h"

namespace Media {
namespace {

// The name becomes the device id label, and the component label tells a soxr buffer's metrics from
// a bypass buffer's.
metrics::Labels BufferLabels(const std::wstring& name, Network::MetricLabel component) {
  metrics::Labels labels;
  labels.insert(Network::MakeDeviceIdLabel(name));
  Network::AddLabels(labels, {component});
  return labels;
}

void LogError(const std::wstring& text) {
  // There may be no debug log in the environment; the text is then dropped.
  if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) log->Write(text, 0);
}

// Every buffer sizes its store from the stream's rate and channels: a stream beyond the media
// limits is refused before anything is allocated from it.
bool IsSizable(const Network::RtpStreamSetup& record) {
  const media::AudioFormat& format = record.RtpFormat;
  if (media::IsWithinBufferLimits(format.GetSampleFreq(), format.GetNumChans())) return true;
  LogError(FormatWString(L"%ls: no stretch buffer for %u Hz and %u channels (at most %u Hz and %u channels)",
                         record.Name.c_str(), format.GetSampleFreq(), format.GetNumChans(), media::kMaxSampleRate,
                         media::kMaxChannels));
  return false;
}

}  // namespace

// Neither the format check nor Init happens here, since no record is passed in: a direct caller
// must see to both before using the buffer.
std::shared_ptr<SoxrStretchBuffer> MakeSoxrStretchBuffer(metrics::Registry& registry, const metrics::Labels& labels,
                                                         const std::wstring& name, bool onPull) {
  if (onPull) return std::make_shared<SoxrStretchBufferOnPull>(registry, labels, name);
  return std::make_shared<SoxrStretchBufferOnPush>(registry, labels, name);
}

std::shared_ptr<ISyncStretchBuffer> CreateAndInitSyncStretchBuffer(metrics::Registry& registry,
                                                                   const Network::RtpStreamSetup& record) {
  // Both cases leave the format check to the function they call. A channels record falls to the
  // default and gets null here.
  switch (record.ReceiverSyncMode) {
    case ::ReceiverSyncMode::Soxr:
      return CreateSoxrStretchBuffer(registry, record);
    case ::ReceiverSyncMode::Bypass:
      return CreateBypassStretchBuffer(registry, record);
    default:
      return nullptr;
  }
}

std::shared_ptr<ISyncStretchBuffer> CreateSoxrStretchBuffer(metrics::Registry& registry,
                                                            const Network::RtpStreamSetup& record) {
  // Must come before the construction and Init, which would otherwise work from a rate or channel
  // count beyond the limits.
  if (!IsSizable(record)) return nullptr;
  std::shared_ptr<SoxrStretchBuffer> buffer =
      MakeSoxrStretchBuffer(registry, BufferLabels(record.Name, Network::kCompSoxrStretchBuffer), record.Name,
                            record.ResampleOnPull != 0);
  // The Init error itself reaches the debug log when it is dropped here.
  if (!buffer->Init(record).IsOk()) {
    LogError(L"Cannot init SoxrStretchBuffer");
    return nullptr;
  }
  return buffer;
}

std::shared_ptr<ISyncStretchBuffer> CreateBypassStretchBuffer(metrics::Registry& registry,
                                                              const Network::RtpStreamSetup& record) {
  if (!IsSizable(record)) return nullptr;
  // The values are copied one by one as the record gives them, with no correction at this point.
  BypassStretchBufferSetup setup;
  setup.Name = record.Name;
  setup.SampleRate = record.RtpFormat.GetSampleFreq();
  setup.Channels = record.RtpFormat.GetNumChans();
  setup.TargetMs = record.TargetMs();
  setup.SizeMs = record.SizeMs();
  // A record that yields no frame count is passed on as 0 frames per packet.
  setup.PacketFrames = record.GetFrameSamples().value_or(0);
  setup.LogEnabled = record.LogEnabled;
  setup.ResamplerTimeStats = record.ResamplerTimeStats;
  setup.RatioTrace = record.RatioTrace;
  return std::make_shared<BypassStretchBuffer>(registry, BufferLabels(record.Name, Network::kCompBypassStretchBuffer),
                                               setup);
}

std::shared_ptr<ISyncStretchBuffer> CreateChannelsStretchBuffer(metrics::Registry& registry,
                                                                const Network::RtpStreamSetup& record) {
  // The kind is tested first, so a record of another kind returns null without the format line
  // that IsSizable would log.
  if (record.ReceiverSyncMode != ::ReceiverSyncMode::Channels || !IsSizable(record)) return nullptr;
  return std::make_shared<RtpChannelsStretchBuffer>(registry, record, record.Name);
}

}  // namespace Media
