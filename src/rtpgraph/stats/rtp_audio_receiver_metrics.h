#pragma once
// Statistics of an RTP receiver: per receiving input the packets, bytes, handling and idle
// times; the render time, the audio rendered since the last resynchronisation, the
// resynchronisations, the lost packets and the datagrams from hosts other than the server. Updates come from the thread of the socket loop that
// delivers the packets; the text from the thread that asks for statistics.

#include <array>
#include <cstdint>
#include <mutex>

#include "foundation/metrics/kinds/counter.h"
#include "foundation/metrics/kinds/duration_stat.h"
#include "rtpgraph/stats/rtp_audio_stats_data.h"

namespace Network {

class RtpAudioReceiverMetrics : public IRtpAudioStatsData {
 public:
  // `labels` become the constant labels of the families "Benchmarks" and "Counters". Throws the
  // registry's std::invalid_argument when a family cannot be made.
  RtpAudioReceiverMetrics(metrics::Registry& registry, const metrics::Labels& labels);

  // A packet of `bytes` arrived on input 0 or 1, before its handling; its handling ended.
  void OnPacketReceived(unsigned input, uint64_t bytes);
  void OnPacketHandled(unsigned input);
  // Around the rendering of one packet into the stretch buffer; `microseconds` of audio rendered.
  void OnRenderBegin();
  void OnRenderEnd(uint64_t microseconds);
  void OnPacketLost();
  // A datagram came from a host that is not the stream's server and was dropped.
  void OnForeignDatagram();
  // The stream was resynchronised: the audio total restarts and a stream error is counted.
  void OnResync();

  void ResetMetrics() override;
  void RegisterMetrics() override;
  // Takes and clears the lost packets and stream errors; writes
  // "<NL>RtpAudioReceiver: rtp_drops=<d>, rtp_stream_errors=<e>" and answers true, or nothing and
  // false when both were 0.
  bool DumpStatistics(std::wostream& out) override;

 private:
  struct Input {
    metrics::DurationStat* processingTotalTime = nullptr;
    metrics::DurationStat* processingIdleTime = nullptr;
    metrics::Counter* packetsCount = nullptr;
    metrics::Counter* totalDataProcessed = nullptr;
  };

  metrics::CustomFamily<metrics::DurationStat>& _benchmarks;
  metrics::CustomFamily<metrics::Counter>& _counters;
  std::array<Input, 2> _inputs;
  metrics::DurationStat* _decodingTime = nullptr;
  metrics::Counter* _totalAudioProcessedMks = nullptr;
  metrics::Counter* _totalStreamErrors = nullptr;
  metrics::Counter* _droppedPackets = nullptr;
  metrics::Counter* _foreignDatagrams = nullptr;
  std::mutex _mutex;  // the text and ResetMetrics
};

}  // namespace Network
