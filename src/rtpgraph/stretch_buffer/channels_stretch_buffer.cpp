/*
 * Spreads a multichannel stream over independent mono stretch buffers and gathers it again on the
 * way out. Whole-buffer transfers are brought into planar float, directly when the layout already
 * matches and otherwise through a scratch buffer, and then PushPlanes or PullPlanes hands each
 * channel its plane. Transfers through a writer or for a single channel skip the planes and go
 * straight to the channel buffers. A whole-stream transfer visits each channel even after one has
 * failed, and reports success only when all succeeded.
 */
#include "rtpgraph/stretch_buffer/channels_stretch_buffer.h"

#include <algorithm>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "media/buffers/audio_buffer.h"
#include "rtpgraph/stats/metric_labels.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"

namespace Media {
namespace {

constexpr int kChannelsVerboseLevel = 5;

void LogVerbose(const std::wstring& text) {
  if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) log->Write(text, kChannelsVerboseLevel);
}

// The samples can be split into planes as they are: float, planar (or of one channel), of the
// buffer's channel count.
bool IsPlanarFloat(const media::AudioBuffer& buffer, uint32_t channels) noexcept {
  const media::AudioCodecType type = buffer.GetCodecType();
  // PushPlanes and PullPlanes touch one plane for each channel buffer, so a buffer with fewer
  // channels would be overrun if used directly.
  if (buffer.GetNumChans() != channels) return false;
  return type == media::AudioCodecType::PCM32FloatP || (channels == 1 && type == media::AudioCodecType::PCM32Float);
}

}  // namespace

RtpChannelsStretchBuffer::RtpChannelsStretchBuffer(metrics::Registry& registry, const Network::RtpStreamSetup& record,
                                                   const std::wstring& name) {
  if (record.LogEnabled) LogVerbose(L"Creating channels stretch buffer: " + name);
  const uint32_t channels = record.RtpFormat.GetNumChans();
  _channels.reserve(channels);
  for (uint32_t channel = 0; channel < channels; ++channel) {
    // Each channel gets its own copy of the record, so the changes for one do not leak into the
    // next. The numbered name also goes into the device label, which keeps the channels' metric
    // series apart.
    Network::RtpStreamSetup mono = record;
    mono.RtpFormat.SetNumChans(1);
    mono.Name = name + L" #" + std::to_wstring(channel);
    if (channel != 0) {
      // Only channel 0 logs and records ratio and resampler statistics.
      mono.LogEnabled = false;
      mono.ResamplerTimeStats = false;
      mono.RatioTrace = false;
    }
    metrics::Labels labels;
    labels.insert(Network::MakeDeviceIdLabel(mono.Name));
    Network::AddLabels(labels, {Network::kCompSoxrStretchBuffer});
    std::shared_ptr<SoxrStretchBuffer> buffer = MakeSoxrStretchBuffer(registry, labels, mono.Name, mono.ResampleOnPull != 0);
    // A failed channel stays and refuses its transfers; its error reaches the debug log when dropped.
    (void)buffer->Init(mono);
    _channels.push_back(std::move(buffer));
  }
  // Both scratch buffers keep the record's rate and channel count and change only the sample
  // layout. The transfers set their length and test them for null before use.
  media::AudioFormat planar = record.RtpFormat;
  planar.SetCodecType(media::AudioCodecType::PCM32FloatP);
  _pushScratch = media::AudioBufferPtr(planar);
  _pullScratch = media::AudioBufferPtr(planar);
  if (record.LogEnabled) LogVerbose(L"Multichannel Duplicate-Delete StretchBuffer created (" + name + L")");
}

bool RtpChannelsStretchBuffer::PushPlanes(const float* planes, uint64_t frames) {
  bool result = true;
  for (size_t channel = 0; channel < _channels.size(); ++channel) {
    uint64_t count = frames;
    // The call stands before `&& result` on purpose: the other way round, a failure in channel 1
    // of 3 would keep channel 2 from receiving its plane, and the channels would drift apart by
    // one push.
    result = _channels[channel]->Push(planes + channel * frames, count) && result;
  }
  return result;
}

bool RtpChannelsStretchBuffer::PullPlanes(float* planes, uint64_t frames) {
  bool result = true;
  for (size_t channel = 0; channel < _channels.size(); ++channel) {
    // A fresh copy for each channel, because Pull takes the count by reference; a change made
    // there must not alter the plane offset or the next channel's request. With 480 frames,
    // channel 2 starts at sample 960.
    uint64_t count = frames;
    result = _channels[channel]->Pull(planes + channel * frames, count) && result;
  }
  return result;
}

bool RtpChannelsStretchBuffer::Push(const media::AudioBufferPtr& buffer) {
  if (!buffer || !buffer->IsValid() || buffer->GetNumFrames() == 0) return false;
  const uint64_t frames = buffer->GetNumFrames();
  const uint32_t channels = static_cast<uint32_t>(_channels.size());
  if (IsPlanarFloat(*buffer, channels)) return PushPlanes(reinterpret_cast<const float*>(buffer->GetData()), frames);
  // PushPlanes steps from plane to plane by `frames`, so the scratch is resized to exactly that
  // length. A short copy is refused before any channel has received samples, which keeps the fills
  // equal on this failure.
  if (!_pushScratch || !_pushScratch->ResizeFrames(frames) || _pushScratch->CopyFrames(*buffer, 0, 0, frames) != frames) {
    return false;
  }
  return PushPlanes(reinterpret_cast<const float*>(_pushScratch->GetData()), frames);
}

bool RtpChannelsStretchBuffer::Push(const StretchBufferWriter& writer, uint64_t& frames) {
  bool result = true;
  for (size_t channel = 0; channel < _channels.size(); ++channel) {
    // Replaces the placement the channel buffer asks for with this channel's index, so the
    // caller's writer delivers one channel at a time. The writer is run over the same frames for
    // each channel and must be able to produce them repeatedly. It is captured by reference, which
    // holds only while this call lasts.
    const StretchBufferWriter oneChannel = [&writer, channel](float* destination, const media::SampleCounter& count,
                                                              const media::SampleCounter& offset,
                                                              dsp::AudioChannelPlacement, std::optional<uint64_t>) {
      writer(destination, count, offset, dsp::AudioChannelPlacement::Channel, channel);
    };
    uint64_t count = frames;
    result = _channels[channel]->Push(oneChannel, count) && result;
  }
  return result;
}

bool RtpChannelsStretchBuffer::Push(const float* samples, uint64_t& frames) {
  if (samples == nullptr) return false;
  return PushPlanes(samples, frames);
}

bool RtpChannelsStretchBuffer::Pull(float* destination, uint64_t& frames) {
  if (destination == nullptr) return false;
  return PullPlanes(destination, frames);
}

bool RtpChannelsStretchBuffer::Pull(const media::AudioBufferPtr& buffer) {
  if (!buffer || !buffer->IsValid() || !buffer->IsPcm()) return false;
  const uint64_t frames = buffer->GetNumFrames();
  const uint32_t channels = static_cast<uint32_t>(_channels.size());
  if (IsPlanarFloat(*buffer, channels)) return PullPlanes(reinterpret_cast<float*>(buffer->GetData()), frames);
  if (!_pullScratch || !_pullScratch->ResizeFrames(frames)) return false;
  const bool result = PullPlanes(reinterpret_cast<float*>(_pullScratch->GetData()), frames);
  // The copy is made whatever the result, so a failure in one channel does not withhold what the
  // others delivered.
  buffer->CopyFrames(*_pullScratch, 0, 0, frames);
  return result;
}

uint64_t RtpChannelsStretchBuffer::GetSize() { return _channels.empty() ? 0 : _channels.front()->GetSize(); }

void RtpChannelsStretchBuffer::SetMessageHandler(MessageHandler handler) {
  // Each channel buffer gets its own copy of the handler, so one event that affects all channels
  // may be reported once for each.
  for (const auto& channel : _channels) channel->SetMessageHandler(handler);
}

void RtpChannelsStretchBuffer::SetErrorHandler(MessageHandler handler) {
  for (const auto& channel : _channels) channel->SetErrorHandler(handler);
}

bool RtpChannelsStretchBuffer::DumpStatistics(std::wostream& out) {
  // Channel 0 speaks for the stream because the constructor switches the resampler and ratio
  // statistics off for the others.
  return !_channels.empty() && _channels.front()->DumpStatistics(out);
}

bool RtpChannelsStretchBuffer::PushChannel(uint64_t channel, const float* samples, uint64_t& frames) {
  if (channel >= _channels.size()) return false;
  // The caller's count goes through by reference, unlike in PushPlanes, so a change the channel
  // buffer makes to it reaches the caller. Feeding channels unequally here makes their fills
  // diverge.
  return _channels[channel]->Push(samples, frames);
}

bool RtpChannelsStretchBuffer::PullChannel(uint64_t channel, float* destination, uint64_t& frames) {
  if (channel >= _channels.size()) return false;
  return _channels[channel]->Pull(destination, frames);
}

IAsyncStretchBuffer::SizeRange RtpChannelsStretchBuffer::GetSizeRange() {
  SizeRange range;
  for (size_t channel = 0; channel < _channels.size(); ++channel) {
    const uint64_t size = _channels[channel]->GetSize();
    // Channel 0 seeds the minimum, so the result does not depend on the field's initial value:
    // fills of 500, 480 and 530 give 480 and 530. The sizes are read one after another under
    // separate locks, so a push of 480 frames running meanwhile can show up as a spread of 480
    // that is gone once it finishes. Without channels the range keeps its defaults.
    range.smallest = channel == 0 ? size : std::min(range.smallest, size);
    range.largest = std::max(range.largest, size);
  }
  return range;
}

}  // namespace Media
