#pragma once
// Statistics of a stretch buffer: failed pulls and pushes and lost packets (since the last text
// and over the object's life, with the time of the last of each), the fill level in milliseconds,
// the push and pull times, and an info series naming the buffer's kind, side, target and size.
//
// Pushes report from the receiving thread, pulls from the playback device's thread. OnPullDone,
// OnPushDone and OnPacketLost hold the object's mutex while they ask the buffer for its fill,
// which takes the buffer's own lock: a buffer calls them only after releasing its lock.

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/metrics/kinds/counter.h"
#include "foundation/metrics/kinds/duration_stat.h"
#include "foundation/metrics/kinds/gauge.h"
#include "foundation/metrics/kinds/info.h"
#include "foundation/metrics/kinds/value_stat.h"
#include "protocol/stream/stretch_buffer_setup.h"
#include "rtpgraph/stats/rtp_audio_stats_data.h"

namespace Media {
class ISyncStretchBuffer;
}

namespace Network {

class RtpStretchBufferMetrics : public IRtpAudioStatsData {
 public:
  // `labels` become the constant labels of every family but "info"; `componentName` labels the
  // info series. The set-up is copied; `buffer` (not owned) must outlive the object. Throws the
  // registry's std::invalid_argument when a family cannot be made.
  RtpStretchBufferMetrics(metrics::Registry& registry, const metrics::Labels& labels, std::string componentName,
                          const Media::StretchBufferSetup& setup, Media::ISyncStretchBuffer* buffer);

  // After each pull and push: `start` is the performance counter in microseconds when it began.
  // Records the fill level; a failed pull always counts, a failed push only with the State switch.
  void OnPullDone(int64_t start, bool ok);
  void OnPushDone(int64_t start, bool ok);
  // The receiver saw a lost packet.
  void OnPacketLost();
  // The ratio control's view of the fill level, in milliseconds.
  void OnBufferLevel(double ms);

  void ResetMetrics() override;
  void RegisterMetrics() override;
  // Nothing when no level was recorded since the last text; otherwise the level, push and pull
  // times and the error counts with their last times, the period counts then cleared. False.
  bool DumpStatistics(std::wostream& out) override;

 protected:
  // The info series names `kind` as the buffer's kind.
  RtpStretchBufferMetrics(metrics::Registry& registry, const metrics::Labels& labels, std::string componentName,
                          const Media::StretchBufferSetup& setup, Media::ISyncStretchBuffer* buffer,
                          ::ReceiverSyncMode kind);

  const Media::StretchBufferSetup _setup;
  const bool _stateSwitch;  // the set-up's ResamplerTimeStats
  const bool _traceSwitch;  // the set-up's RatioTrace
  // The families, declared (and so created) in the order the registry lists them.
  metrics::CustomFamily<metrics::Counter>& _periodErrors;
  metrics::CustomFamily<metrics::Counter>& _totalErrors;
  metrics::CustomFamily<metrics::ValueStat>& _sizeFamily;
  metrics::CustomFamily<metrics::DurationStat>& _timingFamily;
  metrics::CustomFamily<metrics::Gauge>& _lastErrorTimes;
  metrics::ValueStat* _bufferSize = nullptr;
  metrics::DurationStat* _pushTime = nullptr;
  metrics::DurationStat* _pullTime = nullptr;

 private:
  struct Errors {
    metrics::Counter* period = nullptr;
    metrics::Counter* total = nullptr;
    metrics::Gauge* lastTime = nullptr;
  };

  // What the text shows of one kind of error.
  struct ErrorFigures {
    int64_t period = 0;
    int64_t total = 0;
    int64_t lastTime = 0;
  };

  // The level sample of a pull or push; under _mutex.
  void RecordLevel();
  // Counts an error now; under _mutex.
  static void Count(const Errors& errors);
  // Reads the figures and clears the period count; under _mutex.
  static ErrorFigures Take(const Errors& errors);
  static void Write(std::wostream& out, const ErrorFigures& figures);

  Media::ISyncStretchBuffer* const _buffer;
  Errors _pullErrors;
  Errors _pushErrors;
  Errors _drops;
  std::mutex _mutex;  // the pull, push and lost-packet reports, ResetMetrics and the text
};

}  // namespace Network
