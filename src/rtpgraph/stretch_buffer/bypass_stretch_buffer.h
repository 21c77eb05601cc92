#pragma once
// The stretch buffer for streams whose clocks need no decoupling: a FIFO of float samples that
// resamples nothing and keeps a fixed pre-roll. It starts holding the target in silence. A pull
// that finds too little empties it and delivers silence, and the next push first fills it with
// silence again; a push that would not fit drops the oldest samples. Both leave the target less
// half the push before the push goes in, so the fill swings around the target: a packet that
// comes just before the pull it was meant for fits, as does one that comes just after the next
// pull (a store that such a pull empties exactly has lost nothing and is not refilled). It keeps
// a value statistic of its fill. Its size is never below the stretch buffers' floor nor below one
// packet, whatever the stream asks for. Pushes (receive thread), pulls (device thread) and GetSize
// take the one mutex; the steady path allocates nothing. Its lines of refused pushes and pulls,
// overflows and underflows come at most about once a second each, with the count left out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/crash/fixed_text.h"
#include "foundation/metrics/labels.h"
#include "foundation/metrics/kinds/stat_data.h"
#include "foundation/statistics/repeat_limiter.h"
#include "rtpgraph/stretch_buffer/ring_buffer.h"
#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"

namespace metrics {
class Registry;
class ValueStat;
}  // namespace metrics

namespace Media {

// What the factory hands the bypass buffer from the stream record.
struct BypassStretchBufferSetup {
  std::wstring Name;
  uint32_t SampleRate = 0;
  uint32_t Channels = 0;
  uint32_t TargetMs = 0;
  uint32_t SizeMs = 0;
  uint64_t PacketFrames = 0;  // of one packet of the stream; 0 when unknown
  bool LogEnabled = false;
  bool ResamplerTimeStats = false;  // kept; no effect here
  bool RatioTrace = false;          // kept; no effect here
};

class BypassStretchBuffer final : public ISyncStretchBuffer {
 public:
  // Reserves the store and scratch for the size, registers the "buffer_size" statistic under
  // `labels` and pre-fills the target with silence. A size below kMinStretchBufferSizeMs or above
  // kMaxStretchBufferSizeMs is corrected as the soxr buffer corrects it, a size below one packet
  // (PacketFrames, at most the largest size) is raised to it, and a target above the size is
  // corrected to the size, each with a level-0 line. Nothing can fail; the factory refuses a
  // rate or channel count beyond the media limits before.
  BypassStretchBuffer(metrics::Registry& registry, const metrics::Labels& labels, const BypassStretchBufferSetup& setup);

  bool Push(const media::AudioBufferPtr& buffer) override;
  bool Push(const StretchBufferWriter& writer, uint64_t& frames) override;
  bool Push(const float* samples, uint64_t& frames) override;
  bool Pull(float* destination, uint64_t& frames) override;
  bool Pull(const media::AudioBufferPtr& buffer) override;
  uint64_t GetSize() override;
  void SetMessageHandler(MessageHandler handler) override { _messageHandler = std::move(handler); }
  void SetErrorHandler(MessageHandler handler) override { _errorHandler = std::move(handler); }
  double GetRatio() override { return 1.0; }
  void SetRatio(double) override {}
  void OnSyncError() override {}
  bool DumpStatistics(std::wostream&) override { return false; }

  uint64_t GetTargetFrames() const noexcept { return _targetFrames; }
  uint64_t GetCapacityFrames() const noexcept { return _capacityFrames; }
  // The fills recorded since a second of audio was last pulled.
  metrics::ValueStatData GetFillStatistics();

 private:
  // Before a push of `frames` frames, under the lock: false refuses it; `flag` becomes the
  // push's result (false after a pre-fill or a trim).
  bool PrePushLocked(uint64_t frames, bool& flag);
  // Appends `frames` frames of silence.
  void PreFillLocked(uint64_t frames);
  // The frames kept before a push of `pushFrames` that restarts the buffer (empty or overflowing):
  // the target less half the push, none when the push is twice the target or more.
  uint64_t RestartFrames(uint64_t pushFrames) const noexcept;
  // Takes `frames` frames into `destination` (interleaved): false, with silence there and the
  // store emptied, when fewer are stored.
  bool PullLocked(float* destination, uint64_t frames);
  void RecordFillLocked(uint64_t frames);
  void Log(int level, const std::wstring& text) const;
  // "push" or "pull" of more frames than the capacity, refused.
  void LogRefused(RepeatLimiter& limiter, std::string_view direction, uint64_t frames);
  // A level-0 line `limiter` admits, with the count it left out; only then does `text` write it,
  // behind the log prefix, into fixed storage (these lines come from the device thread and the
  // receiving socket loop, which allocate nothing).
  template <typename WriteText>
  void LogLimited(RepeatLimiter& limiter, WriteText&& text) const {
    uint64_t leftOut = 0;
    if (!limiter.Admit(leftOut)) return;
    char buffer[kLimitedLineBytes];
    FixedText line(buffer, sizeof buffer);
    line.Append(std::wstring_view(_logPrefix));
    text(line);
    WriteLimited(limiter, line, leftOut);
  }
  void WriteLimited(RepeatLimiter& limiter, FixedText& line, uint64_t leftOut) const;

  static constexpr size_t kLimitedLineBytes = 512;

  const std::wstring _logPrefix;
  const bool _logEnabled;
  const uint32_t _rate;
  const uint32_t _channels;
  uint64_t _targetFrames = 0;
  uint64_t _capacityFrames = 0;
  MessageHandler _messageHandler;
  MessageHandler _errorHandler;

  std::mutex _mutex;
  RingBuffer _store;
  std::vector<float> _scratch;  // interleaved, channels × capacity samples
  bool _starved = false;  // a pull found too little: the next push pre-fills again
  double _accumulatedMs = 0;
  metrics::ValueStat* _fillStat = nullptr;
  RepeatLimiter _refusedPushLines;
  RepeatLimiter _refusedPullLines;
  RepeatLimiter _overflowLines;
  RepeatLimiter _underflowLines;
};

}  // namespace Media
