#pragma once
// Statistics of a soxr stretch buffer: those of every stretch buffer, and with the Trace switch
// the stretch ratio, with the State switch the resampler and sample-conversion times. Made by the
// buffer at each Init. The extra series have a mutex of their own.

#include <mutex>

#include "rtpgraph/stats/rtp_stretch_buffer_metrics.h"

namespace Network {

class RtpSoxrStretchBufferMetrics : public RtpStretchBufferMetrics {
 public:
  // The component name is "soxr_stretch" and the info series names the kind "Soxr".
  RtpSoxrStretchBufferMetrics(metrics::Registry& registry, const metrics::Labels& labels,
                              const Media::StretchBufferSetup& setup, Media::ISyncStretchBuffer* buffer);

  // The ratio control's ratio (Trace switch).
  void OnIoRatio(double ratio);
  // After a sample-format conversion (State switch) and a resampler run (Trace switch) that began
  // at `start` (performance counter, microseconds).
  void OnConversionDone(int64_t start);
  void OnResamplingDone(int64_t start);

  void ResetMetrics() override;
  void RegisterMetrics() override;
  // The stretch-buffer text, then the resampler type, the ratio, level and times since the last
  // text. False.
  bool DumpStatistics(std::wostream& out) override;

 private:
  metrics::ValueStat* _ioRatio = nullptr;
  metrics::DurationStat* _resamplingTime = nullptr;
  metrics::DurationStat* _conversionTime = nullptr;
  std::mutex _soxrMutex;  // the extra series' text and reset
};

}  // namespace Network
