/*
 * Records a stretch buffer's level, the durations of its pushes and pulls, and three kinds of
 * error, and renders them as text. The owner passes the start time of an operation to OnPushDone
 * or OnPullDone, which samples the level, counts a failure and adds the interval, all under
 * _mutex. Each kind of error has a period counter, a lifecycle counter and the time of its last
 * occurrence. DumpStatistics clears the period counters and the statistics but keeps the other
 * two; ResetMetrics clears everything.
 */
#include "rtpgraph/stats/rtp_stretch_buffer_metrics.h"

#include <ostream>

#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "foundation/time/local_time.h"
#include "rtpgraph/stats/metric_labels.h"
#include "rtpgraph/stats/metric_series.h"
#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"

namespace Network {

// Takes the kind from the setup. The soxr class calls the other constructor with a fixed kind, so
// its description does not depend on that setting.
RtpStretchBufferMetrics::RtpStretchBufferMetrics(metrics::Registry& registry, const metrics::Labels& labels,
                                                 std::string componentName, const Media::StretchBufferSetup& setup,
                                                 Media::ISyncStretchBuffer* buffer)
    : RtpStretchBufferMetrics(registry, labels, std::move(componentName), setup, buffer, setup.ReceiverSyncMode) {}

RtpStretchBufferMetrics::RtpStretchBufferMetrics(metrics::Registry& registry, const metrics::Labels& labels,
                                                 std::string componentName, const Media::StretchBufferSetup& setup,
                                                 Media::ISyncStretchBuffer* buffer, ::ReceiverSyncMode kind)
    : IRtpAudioStatsData(registry, std::move(componentName)),
      _setup(setup),
      _stateSwitch(setup.ResamplerTimeStats),
      _traceSwitch(setup.RatioTrace),
      _periodErrors(registry.Add<metrics::Counter>("period_rtp_errors", "Observation period errors", labels)),
      _totalErrors(registry.Add<metrics::Counter>("total_rtp_errors", "Total app life cycle errors", labels)),
      _sizeFamily(registry.Add<metrics::ValueStat>("buffer_size", "Stretch buffer size statistics (ms)", labels)),
      _timingFamily(registry.Add<metrics::DurationStat>("buffer_timing", "Stretch buffer timing statistics", labels)),
      _lastErrorTimes(
          registry.Add<metrics::Gauge>("rtp_stretch_last_err_time", "Last stretch buffer error timepoints", labels)),
      _buffer(buffer) {
  // Not guarded, unlike the series below: an exception here leaves the constructor. The family
  // gets no constant labels, so the component name is put on the series itself.
  auto& info = registry.Add<metrics::Info>("info", "Stretch buffer information");
  // Kind Soxr, resampling on pull, target 40 ms and size 100 ms give "Soxr.OnPull[40:100]". The
  // name is passed to %ls through data(), so it must be null-terminated.
  const std::wstring description =
      FormatWString(L"%ls.%ls[%d:%d]", ReceiverSyncModeToName(kind).data(), setup.ResampleOnPull ? L"OnPull" : L"OnPush",
                    static_cast<int>(setup.TargetMs()), static_cast<int>(setup.SizeMs()));
  info.GetOrAdd(MakeLabels({{kCompIdLabel, ComponentName()}, kParamDescription})).Set(WideToUtf8(description));
  RtpStretchBufferMetrics::RegisterMetrics();
}

void RtpStretchBufferMetrics::RegisterMetrics() {
  // The error times come last, so if only their registration fails, the errors are still counted
  // and just the times are missing.
  RegisterGuarded(L"RtpStretchBuffer", [this] {
    _pullErrors.period = &_periodErrors.GetOrAdd(MakeLabels({kParamPullErrors}));
    _pushErrors.period = &_periodErrors.GetOrAdd(MakeLabels({kParamPushErrors}));
    _drops.period = &_periodErrors.GetOrAdd(MakeLabels({kParamDroppedPackets}));
    _pullErrors.total = &_totalErrors.GetOrAdd(MakeLabels({kObservationPeriodLifecycle, kParamPullErrors}));
    _pushErrors.total = &_totalErrors.GetOrAdd(MakeLabels({kObservationPeriodLifecycle, kParamPushErrors}));
    _drops.total = &_totalErrors.GetOrAdd(MakeLabels({kObservationPeriodLifecycle, kParamDroppedPackets}));
    _bufferSize = &_sizeFamily.GetOrAdd(MakeLabels({kParamBufferSize}));
    _pushTime = &_timingFamily.GetOrAdd(MakeLabels({kParamBufferPushTime}));
    _pullTime = &_timingFamily.GetOrAdd(MakeLabels({kParamBufferPullTime}));
    _pullErrors.lastTime = &_lastErrorTimes.GetOrAdd(MakeLabels({kParamLastPullErrTime}));
    _pushErrors.lastTime = &_lastErrorTimes.GetOrAdd(MakeLabels({kParamLastPushErrTime}));
    _drops.lastTime = &_lastErrorTimes.GetOrAdd(MakeLabels({kParamLastDropPacketTime}));
  });
}

void RtpStretchBufferMetrics::RecordLevel() {
  // Exact milliseconds: 441 frames at 44100 Hz are 10 ms, as 480 at 48000 Hz.
  const uint32_t rate = _setup.RtpFormat.GetSampleFreq();
  // Without a buffer there is no level, and a rate of 0 would put an infinity or NaN into the
  // statistic. In both cases no sample is recorded.
  if (_buffer == nullptr || rate == 0) return;
  // Converting to double first keeps the fraction: 100 frames at 48000 Hz are about 2.083 ms, not
  // 2.
  series::Add(_bufferSize, static_cast<double>(_buffer->GetSize()) * 1000.0 / rate);
}

// The callers hold _mutex, so a text never sees the total raised without the period count and the
// time.
void RtpStretchBufferMetrics::Count(const Errors& errors) {
  series::Increment(errors.total);
  series::Increment(errors.period);
  series::Set(errors.lastTime, WallTime());
}

void RtpStretchBufferMetrics::OnPullDone(int64_t start, bool ok) {
  // Called after the pull, so the level is what the pull left behind. `start` must come from the
  // same clock as Now(): a start of 1000 and an end of 1250 record 250 microseconds.
  std::lock_guard<std::mutex> lock(_mutex);
  RecordLevel();
  if (!ok) Count(_pullErrors);
  series::AddInterval(_pullTime, start, Now());
}

void RtpStretchBufferMetrics::OnPushDone(int64_t start, bool ok) {
  std::lock_guard<std::mutex> lock(_mutex);
  RecordLevel();
  // A failed push counts only with the State switch on, whereas a failed pull always counts. The
  // level and the duration are recorded either way.
  if (!ok && _stateSwitch) Count(_pushErrors);
  series::AddInterval(_pushTime, start, Now());
}

void RtpStretchBufferMetrics::OnPacketLost() {
  std::lock_guard<std::mutex> lock(_mutex);
  Count(_drops);
}

// Feeds the same statistic as RecordLevel, so the value must be in milliseconds. It takes no
// _mutex and relies on the statistic's own synchronisation.
void RtpStretchBufferMetrics::OnBufferLevel(double ms) { series::Add(_bufferSize, ms); }

void RtpStretchBufferMetrics::ResetMetrics() {
  std::lock_guard<std::mutex> lock(_mutex);
  // Goes further than a text does: the lifecycle totals and the last error times return to 0 as
  // well.
  for (const Errors* errors : {&_pullErrors, &_pushErrors, &_drops}) {
    series::Reset(errors->period);
    series::Reset(errors->total);
    series::Reset(errors->lastTime);
  }
  series::Reset(_pushTime);
  series::Reset(_pullTime);
  series::Reset(_bufferSize);
}

RtpStretchBufferMetrics::ErrorFigures RtpStretchBufferMetrics::Take(const Errors& errors) {
  // Only the period count is cleared. With 7 drops already reported and 3 new ones this gives 3
  // and 10, and a text with no further drops gives 0 and 10. The caller holds _mutex.
  return {series::Take(errors.period), series::Value(errors.total), series::Value(errors.lastTime)};
}

// Produces "period/total(time)", as in 3/10 followed by the local time of the last error in
// brackets.
void RtpStretchBufferMetrics::Write(std::wostream& out, const ErrorFigures& figures) {
  out << figures.period << L'/' << figures.total << L'(';
  WriteTmWithMilliseconds(TicksToLocalTm(figures.lastTime, L"%T"), out);
  out << L')';
}

bool RtpStretchBufferMetrics::DumpStatistics(std::wostream& out) {
  ErrorFigures drops, pullErrors, pushErrors;
  metrics::ValueStatData size;
  metrics::DurationStatData pushTime, pullTime;
  {
    // The figures are copied under the lock and formatted after it is released, so writing to the
    // stream does not hold up a push or pull.
    std::lock_guard<std::mutex> lock(_mutex);
    // Without a level sample nothing is written or cleared. A lost packet alone records no level,
    // so its count waits for a text that follows a push, a pull or OnBufferLevel.
    if (_bufferSize == nullptr || _bufferSize->GetData().steps == 0) return false;
    drops = Take(_drops);
    pullErrors = Take(_pullErrors);
    pushErrors = Take(_pushErrors);
    size = series::Snapshot(_bufferSize);
    pushTime = series::Snapshot(_pushTime);
    pullTime = series::Snapshot(_pullTime);
  }
  const std::wstring& nl = LineSeparator();
  const wchar_t* const prefix = L"STATISTICS: RtpStretchBuffer: ";
  out << nl << prefix << L"BufferSize: ";
  size.Print(out);
  out << nl << prefix << L"PushTime (mks): ";
  pushTime.Print(out);
  out << nl << prefix << L"PullTime (mks): ";
  pullTime.Print(out);
  out << nl << prefix << L"drops=";
  Write(out, drops);
  out << L", pull_errors=";
  Write(out, pullErrors);
  out << L", push_errors=";
  Write(out, pushErrors);
  out << nl;
  // False in both cases, with or without text, so callers must look at the stream to tell them
  // apart.
  return false;
}

}  // namespace Network
