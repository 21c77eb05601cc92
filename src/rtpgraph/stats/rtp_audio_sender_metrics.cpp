/*
 * Splits the sender's time into busy and idle intervals and counts what it writes and sends.
 * Writing and sending drive the same two statistics: each Begin call closes the idle interval and
 * opens a busy one, and each End call does the reverse, so the calls must come in pairs. Encoding
 * is timed on its own and leaves that alternation alone. DumpStatistics restarts the three timings
 * it prints, while the counters are not in the text and grow until ResetMetrics.
 */
#include "rtpgraph/stats/rtp_audio_sender_metrics.h"

#include <ostream>

#include "rtpgraph/stats/metric_labels.h"
#include "rtpgraph/stats/metric_series.h"

namespace Network {

RtpAudioSenderMetrics::RtpAudioSenderMetrics(metrics::Registry& registry, const metrics::Labels& labels)
    : IRtpAudioStatsData(registry, "sender"),
      _counters(registry.Add<metrics::Counter>("sender_counters", "Rtp sender counters", labels)),
      _timing(registry.Add<metrics::DurationStat>("sender_timing", "Rtp sender timing statistics", labels)) {
  // Must follow the member initialisers, since the series are looked up in the families they bind.
  // The qualified name makes plain that no override in a derived class can run from here.
  RtpAudioSenderMetrics::RegisterMetrics();
}

void RtpAudioSenderMetrics::RegisterMetrics() {
  RegisterGuarded(L"RtpAudioSender", [this] {
    _packetsCount = &_counters.GetOrAdd(MakeLabels({kParamPacketsCount}));
    _encodingTime = &_timing.GetOrAdd(MakeLabels({kParamEncodingTimeStatistics}));
    _processingTotalTime = &_timing.GetOrAdd(MakeLabels({kParamProcessingTotalTime}));
    _processingIdleTime = &_timing.GetOrAdd(MakeLabels({kParamProcessingIdleTime}));
    _sendPacketsTime = &_timing.GetOrAdd(MakeLabels({kParamSendPacketsTimeStatistics}));
    _totalDataProcessed = &_counters.GetOrAdd(MakeLabels({kObservationPeriodLifecycle, kParamTotalDataProcessed}));
    _totalAudioProcessedMks =
        &_counters.GetOrAdd(MakeLabels({kObservationPeriodLifecycle, kParamTotalAudioProcessedMks}));
  });
}

void RtpAudioSenderMetrics::OnWriteBegin() {
  const int64_t now = Now();
  // One reading ends the idle interval and starts the busy one, so no time falls between them. If
  // a write ends at 5000 and a send runs from 7000 to 7400, idle gains 2000 and busy 400.
  series::Stop(_processingIdleTime, now);
  series::SetStart(_processingTotalTime, now);
}

void RtpAudioSenderMetrics::OnWriteEnd(int64_t microseconds) {
  const int64_t now = Now();
  series::Stop(_processingTotalTime, now);
  if (microseconds > 0) series::Increment(_totalAudioProcessedMks, microseconds);
  series::SetStart(_processingIdleTime, now);
}

void RtpAudioSenderMetrics::OnSendBegin() {
  const int64_t now = Now();
  // The send statistic and the busy statistic start from the same reading and are stopped with the
  // same one in OnSendEnd, so a send adds an equal interval to both; the busy one also holds the
  // writes.
  series::SetStart(_sendPacketsTime, now);
  series::Stop(_processingIdleTime, now);
  series::SetStart(_processingTotalTime, now);
}

void RtpAudioSenderMetrics::OnSendEnd(int64_t bytes) {
  const int64_t now = Now();
  series::Stop(_sendPacketsTime, now);
  // The packet counts even when `bytes` is 0 or negative; the test below keeps such a value from
  // lowering the byte total.
  series::Increment(_packetsCount);
  if (bytes > 0) series::Increment(_totalDataProcessed, bytes);
  series::Stop(_processingTotalTime, now);
  series::SetStart(_processingIdleTime, now);
}

void RtpAudioSenderMetrics::OnEncodeBegin() { series::SetStart(_encodingTime, Now()); }

void RtpAudioSenderMetrics::OnEncodeEnd() { series::Stop(_encodingTime, Now()); }

void RtpAudioSenderMetrics::ResetMetrics() {
  series::Reset(_totalDataProcessed);
  series::Reset(_packetsCount);
  series::Reset(_totalAudioProcessedMks);
  series::Reset(_encodingTime);
  series::Reset(_processingTotalTime);
  series::Reset(_processingIdleTime);
}

bool RtpAudioSenderMetrics::DumpStatistics(std::wostream& out) {
  // Taking the snapshots restarts the statistics, so the lock keeps two concurrent texts from
  // dividing one period's figures between them.
  std::lock_guard<std::mutex> lock(_mutex);
  const metrics::DurationStatData total = series::Snapshot(_processingTotalTime);
  const metrics::DurationStatData idle = series::Snapshot(_processingIdleTime);
  const metrics::DurationStatData encode = series::Snapshot(_encodingTime);
  const std::wstring& nl = LineSeparator();
  const wchar_t* const prefix = L"STATISTICS: RtpAudioSender.State: ";
  out << nl << prefix << L"[AudioSender]:";
  out << nl << prefix << L"CycleTime (mks):";
  total.Print(out);
  out << nl << prefix << L"IdleTime (mks):";
  idle.Print(out);
  out << nl << prefix << L"EncodeTime (mks):";
  encode.Print(out);
  // False although text was written, so the result cannot be used to decide whether to output it;
  // LogStatistics ignores it.
  return false;
}

}  // namespace Network
