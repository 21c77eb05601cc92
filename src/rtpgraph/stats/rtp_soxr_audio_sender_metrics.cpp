/*
 * Keeps one statistic, the stretch ratio in parts per million, fed by OnRatio and printed by
 * DumpStatistics. Updates take no lock here; _mutex only serialises texts.
 */
#include "rtpgraph/stats/rtp_soxr_audio_sender_metrics.h"

#include <ostream>

#include "rtpgraph/stats/metric_labels.h"
#include "rtpgraph/stats/metric_series.h"

namespace Network {

RtpSoxrAudioSenderMetrics::RtpSoxrAudioSenderMetrics(metrics::Registry& registry, const metrics::Labels& labels)
    : IRtpAudioStatsData(registry, "soxr"),
      _family(registry.Add<metrics::ValueStat>("soxr", "Soxr sender statistics", labels)) {
  RtpSoxrAudioSenderMetrics::RegisterMetrics();
}

void RtpSoxrAudioSenderMetrics::RegisterMetrics() {
  RegisterGuarded(L"RtpSoxrAudioSenderMetrics",
                  [this] { _txStreamRateRatioPpm = &_family.GetOrAdd(MakeLabels({kParamTxStreamRateRatioPpm})); });
}

// The whole ratio is scaled, not its deviation from 1: a ratio of 1.00005 records 1000050.
void RtpSoxrAudioSenderMetrics::OnRatio(double ratio) { series::Add(_txStreamRateRatioPpm, ratio * 1000000.0); }

void RtpSoxrAudioSenderMetrics::ResetMetrics() { series::Reset(_txStreamRateRatioPpm); }

bool RtpSoxrAudioSenderMetrics::DumpStatistics(std::wostream& out) {
  std::lock_guard<std::mutex> lock(_mutex);
  // Reading restarts the statistic, so each text covers the samples since the previous one. A
  // series that failed to register prints as empty data.
  const metrics::ValueStatData ratio = series::Snapshot(_txStreamRateRatioPpm);
  const std::wstring& nl = LineSeparator();
  out << nl << L"STATISTICS: RtpSoxrAudioSender.State: [SoxrStretchSender]: " << nl << L"STATISTICS: IoRateRatio: ";
  ratio.Print(out);
  return false;
}

}  // namespace Network
