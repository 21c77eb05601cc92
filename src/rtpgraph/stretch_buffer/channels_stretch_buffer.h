#pragma once
// A stretch buffer that stretches every channel of a stream on its own: one mono soxr stretch
// buffer per channel, each with its own ratio control, fill level and reinitialisation. Pushes
// are split into per-channel planes and pulls joined back; single channels can also be fed and
// drained on their own. Nothing keeps the channels aligned with each other.
//
// It has no lock of its own: each channel buffer locks itself, so a transfer is not atomic
// across channels. One producer thread (which owns the push scratch) and one consumer thread
// (which owns the pull scratch).

#include <memory>
#include <string>
#include <vector>

#include "media/buffers/audio_buffer_ptr.h"
#include "protocol/stream/rtp_stream_setup.h"
#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"

namespace metrics {
class Registry;
}

namespace Media {

class RtpChannelsStretchBuffer final : public IAsyncStretchBuffer {
 public:
  // One channel buffer per channel of the record's format, named "<name> #<i>"; only channel 0
  // keeps the record's log, State and Trace switches. A channel whose Init fails stays in the
  // list and refuses every transfer.
  RtpChannelsStretchBuffer(metrics::Registry& registry, const Network::RtpStreamSetup& record, const std::wstring& name);

  bool Push(const media::AudioBufferPtr& buffer) override;
  bool Push(const StretchBufferWriter& writer, uint64_t& frames) override;
  bool Push(const float* samples, uint64_t& frames) override;
  bool Pull(float* destination, uint64_t& frames) override;
  bool Pull(const media::AudioBufferPtr& buffer) override;
  // Channel 0's fill.
  uint64_t GetSize() override;
  void SetMessageHandler(MessageHandler handler) override;
  void SetErrorHandler(MessageHandler handler) override;
  double GetRatio() override { return 1.0; }
  // The channel buffers are not told.
  void SetRatio(double) override {}
  void OnSyncError() override {}
  // Channel 0's statistics.
  bool DumpStatistics(std::wostream& out) override;

  bool PushChannel(uint64_t channel, const float* samples, uint64_t& frames) override;
  bool PullChannel(uint64_t channel, float* destination, uint64_t& frames) override;
  SizeRange GetSizeRange() override;

  // The channel buffers in channel order.
  const std::vector<std::shared_ptr<ISyncStretchBuffer>>& GetChannels() const noexcept { return _channels; }

 private:
  // Plane i of `planes` (each `frames` long, one after another) to channel i.
  bool PushPlanes(const float* planes, uint64_t frames);
  bool PullPlanes(float* planes, uint64_t frames);

  std::vector<std::shared_ptr<ISyncStretchBuffer>> _channels;
  media::AudioBufferPtr _pushScratch;  // the producer's, planar float
  media::AudioBufferPtr _pullScratch;  // the consumer's, planar float
};

}  // namespace Media
