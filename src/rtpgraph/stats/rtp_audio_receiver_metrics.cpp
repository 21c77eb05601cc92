/*
 * Turns the receiver's events into updates of registry series, and two of its counters into a line
 * of text. The constructor makes the two families and then resolves the series pointers, so an
 * event never looks a series up by label. Timings come from pairs of calls: OnPacketReceived opens
 * the handling interval that OnPacketHandled closes, and OnRenderBegin opens the one that
 * OnRenderEnd closes. Events take no lock; _mutex only keeps DumpStatistics and ResetMetrics from
 * interleaving.
 */
#include "rtpgraph/stats/rtp_audio_receiver_metrics.h"

#include <ostream>

#include "rtpgraph/stats/metric_labels.h"
#include "rtpgraph/stats/metric_series.h"

namespace Network {

RtpAudioReceiverMetrics::RtpAudioReceiverMetrics(metrics::Registry& registry, const metrics::Labels& labels)
    : IRtpAudioStatsData(registry, std::string(kCompReceiver.second)),
      _benchmarks(registry.Add<metrics::DurationStat>("Benchmarks", "Receiver runtime timing metrics", labels)),
      _counters(registry.Add<metrics::Counter>("Counters", "Receiver runtime counters", labels)) {
  RtpAudioReceiverMetrics::RegisterMetrics();
}

void RtpAudioReceiverMetrics::RegisterMetrics() {
  // Pointers are filled one by one, so the order decides what survives an exception. On the first
  // run, a failure at packetsCount of input 1 leaves input 0 and both timings of input 1 working,
  // and the rest null.
  RegisterGuarded(L"RtpAudioReceiver", [this] {
    for (size_t n = 0; n < _inputs.size(); ++n) {
      Input& input = _inputs[n];
      input.processingTotalTime = &_benchmarks.GetOrAdd(MakeLabels({kNetInputs[n], kParamProcessingTotalTime}));
      input.processingIdleTime = &_benchmarks.GetOrAdd(MakeLabels({kNetInputs[n], kParamProcessingIdleTime}));
      input.packetsCount = &_counters.GetOrAdd(MakeLabels({kNetInputs[n], kParamPacketsCount}));
      input.totalDataProcessed =
          &_counters.GetOrAdd(MakeLabels({kNetInputs[n], kParamTotalDataProcessed, kObservationPeriodLifecycle}));
    }
    _decodingTime = &_benchmarks.GetOrAdd(MakeLabels({kParamDecodingTime}));
    _totalAudioProcessedMks =
        &_counters.GetOrAdd(MakeLabels({kParamTotalAudioProcessedMks, kObservationPeriodLifecycle}));
    _totalStreamErrors = &_counters.GetOrAdd(MakeLabels({kParamTotalStreamErrors}));
    _droppedPackets = &_counters.GetOrAdd(MakeLabels({kParamDroppedPackets}));
    _foreignDatagrams = &_counters.GetOrAdd(MakeLabels({kParamForeignDatagrams, kObservationPeriodLifecycle}));
  });
}

void RtpAudioReceiverMetrics::OnPacketReceived(unsigned input, uint64_t bytes) {
  if (input >= _inputs.size()) return;
  const int64_t now = Now();
  const Input& in = _inputs[input];
  // Counted whatever the size: an empty packet raises the packet count but not the byte total.
  series::Increment(in.packetsCount);
  if (bytes > 0) series::Increment(in.totalDataProcessed, static_cast<int64_t>(bytes));
  // Stopping and restarting with one clock reading makes this statistic run from arrival to
  // arrival without gaps, handling included: packets at 1000 and 21000 microseconds give an
  // interval of 20000.
  series::Stop(in.processingIdleTime, now);
  series::SetStart(in.processingIdleTime, now);
  series::SetStart(in.processingTotalTime, now);
}

void RtpAudioReceiverMetrics::OnPacketHandled(unsigned input) {
  if (input >= _inputs.size()) return;
  series::Stop(_inputs[input].processingTotalTime, Now());
}

void RtpAudioReceiverMetrics::OnRenderBegin() { series::SetStart(_decodingTime, Now()); }

void RtpAudioReceiverMetrics::OnRenderEnd(uint64_t microseconds) {
  series::Stop(_decodingTime, Now());
  if (microseconds != 0) series::Increment(_totalAudioProcessedMks, static_cast<int64_t>(microseconds));
}

void RtpAudioReceiverMetrics::OnPacketLost() { series::Increment(_droppedPackets); }

void RtpAudioReceiverMetrics::OnForeignDatagram() { series::Increment(_foreignDatagrams); }

void RtpAudioReceiverMetrics::OnResync() {
  // The audio total restarts here, whereas the error count restarts when DumpStatistics takes it.
  series::Reset(_totalAudioProcessedMks);
  series::Increment(_totalStreamErrors);
}

void RtpAudioReceiverMetrics::ResetMetrics() {
  std::lock_guard<std::mutex> lock(_mutex);
  for (const Input& input : _inputs) {
    series::Reset(input.processingTotalTime);
    series::Reset(input.processingIdleTime);
    series::Reset(input.packetsCount);
    series::Reset(input.totalDataProcessed);
  }
  series::Reset(_decodingTime);
  series::Reset(_totalAudioProcessedMks);
  series::Reset(_totalStreamErrors);
  series::Reset(_droppedPackets);
  series::Reset(_foreignDatagrams);
}

bool RtpAudioReceiverMetrics::DumpStatistics(std::wostream& out) {
  std::lock_guard<std::mutex> lock(_mutex);
  // OnPacketLost and OnResync do not hold _mutex. Because reading and clearing are one step, an
  // event that arrives meanwhile is counted in this text or the next, and none is lost. After 3
  // losses and no resynchronisation the text says rtp_drops=3, rtp_stream_errors=0; a second call
  // straight after finds both at 0 and writes nothing.
  const int64_t drops = series::Take(_droppedPackets);
  const int64_t streamErrors = series::Take(_totalStreamErrors);
  if (drops == 0 && streamErrors == 0) return false;
  out << LineSeparator() << L"RtpAudioReceiver: rtp_drops=" << drops << L", rtp_stream_errors=" << streamErrors;
  return true;
}

}  // namespace Network
