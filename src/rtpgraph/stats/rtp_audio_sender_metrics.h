#pragma once
// Statistics of an RTP sender: packets and bytes sent, audio written, and the times to packetise
// or encode, to send, and the sender's busy and idle intervals. Updates come from the capture
// device's thread; the text from the thread that asks for statistics.

#include <cstdint>
#include <mutex>

#include "foundation/metrics/kinds/counter.h"
#include "foundation/metrics/kinds/duration_stat.h"
#include "rtpgraph/stats/rtp_audio_stats_data.h"

namespace Network {

class RtpAudioSenderMetrics : public IRtpAudioStatsData {
 public:
  // `labels` become the constant labels of "sender_counters" and "sender_timing". Throws the
  // registry's std::invalid_argument when a family cannot be made.
  RtpAudioSenderMetrics(metrics::Registry& registry, const metrics::Labels& labels);

  // Around one write of audio into the sender; `microseconds` of audio written.
  void OnWriteBegin();
  void OnWriteEnd(int64_t microseconds);
  // Around the sending of one packet of `bytes`.
  void OnSendBegin();
  void OnSendEnd(int64_t bytes);
  // Around packetising or encoding one buffer.
  void OnEncodeBegin();
  void OnEncodeEnd();

  void ResetMetrics() override;
  void RegisterMetrics() override;
  // The cycle, idle and encode times since the last text, as four "STATISTICS: " lines; false.
  bool DumpStatistics(std::wostream& out) override;

 private:
  metrics::CustomFamily<metrics::Counter>& _counters;
  metrics::CustomFamily<metrics::DurationStat>& _timing;
  metrics::Counter* _packetsCount = nullptr;
  metrics::DurationStat* _encodingTime = nullptr;
  metrics::DurationStat* _processingTotalTime = nullptr;
  metrics::DurationStat* _processingIdleTime = nullptr;
  metrics::DurationStat* _sendPacketsTime = nullptr;
  metrics::Counter* _totalDataProcessed = nullptr;
  metrics::Counter* _totalAudioProcessedMks = nullptr;
  std::mutex _mutex;  // the text
};

}  // namespace Network
