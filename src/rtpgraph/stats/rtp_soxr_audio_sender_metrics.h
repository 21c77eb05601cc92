#pragma once
// Statistics of the soxr stretch sender: the stretch ratio it applies, in parts per million, one
// sample per write. Updates come from the capture device's thread.

#include <mutex>

#include "foundation/metrics/kinds/value_stat.h"
#include "rtpgraph/stats/rtp_audio_stats_data.h"

namespace Network {

class RtpSoxrAudioSenderMetrics : public IRtpAudioStatsData {
 public:
  // `labels` become the constant labels of the family "soxr". Throws the registry's
  // std::invalid_argument when the family cannot be made.
  RtpSoxrAudioSenderMetrics(metrics::Registry& registry, const metrics::Labels& labels);

  // The ratio applied to one write (1.0 records 1000000).
  void OnRatio(double ratio);

  void ResetMetrics() override;
  void RegisterMetrics() override;
  // The ratio statistics since the last text; false.
  bool DumpStatistics(std::wostream& out) override;

 private:
  metrics::CustomFamily<metrics::ValueStat>& _family;
  metrics::ValueStat* _txStreamRateRatioPpm = nullptr;
  std::mutex _mutex;  // the text
};

}  // namespace Network
