#pragma once
// The sender of a stream whose device clock follows the server's through the receiver's stretch
// ratio: every write is resampled by the ratio last set (sixth-order Bezier resampler, ramped
// over 32 frames) and handed to an ordinary sender it owns. Resampling runs inside the write, on
// the capture device's thread; SetRatio comes from that thread too, but is stored atomically.

#include <atomic>
#include <memory>
#include <string>

#include "foundation/statistics/interval_statistic.h"
#include "media/dsp/resample/audio_resampler_direct.h"
#include "rtpgraph/common/rtp_log_switches.h"
#include "rtpgraph/send/rtp_audio_sender.h"
#include "rtpgraph/stats/rtp_soxr_audio_sender_metrics.h"

class IDebugLog;

namespace Network {

class INetManager;

class RtpSoxrStretchSender final : public IRtpAudioStretchSender,
                                   public IRtpAudioSender,
                                   public RtpSoxrAudioSenderMetrics {
 public:
  RtpSoxrStretchSender(metrics::Registry& registry, const metrics::Labels& labels, const std::wstring& name,
                       INetManager& netManager);
  // The same with the resampler given (tests watch what it is asked).
  RtpSoxrStretchSender(metrics::Registry& registry, const metrics::Labels& labels, const std::wstring& name,
                       INetManager& netManager, std::unique_ptr<dsp::IAudioResamplerDirect> resampler);
  ~RtpSoxrStretchSender() override;

  // A ratio that is not finite or not above 0 is ignored. The resampler moves to it over `slew`
  // frames from the next write on.
  void SetRatio(double ratio, uint32_t slew) override;

  // Fails for an invalid format, a record without a packet length and a format no sender takes;
  // otherwise the inner sender's result.
  ErrInfo Init(const RtpSenderSetup& setup) override;
  void Deinit() override;
  bool DumpStatistics(std::wostream& out) override;
  // Stream-channel float arrays; more than one channel is interleaved first.
  void Write(std::span<const float* const> channels, uint64_t frames) override;
  // A buffer with the stream's channel count; other sample types and layouts are converted first.
  void Write(const media::AudioBufferPtr& buffer) override;
  void WriteChannel(const float* samples, uint64_t& frames, uint32_t channel) override;

  const std::wstring& GetName() const noexcept { return _name; }
  // The ratio the resampler was last set to.
  double GetAppliedRatio() const noexcept { return _appliedRatio; }

 private:
  // Resamples `frames` interleaved float frames into the inner sender.
  void Resample(const float* input, uint64_t frames);

  const std::wstring _name;
  metrics::Registry& _registry;
  const metrics::Labels _labels;
  INetManager& _netManager;
  const std::shared_ptr<IDebugLog> _log;
  const RtpLogSwitches _switches;
  std::unique_ptr<IRtpAudioSender> _inner;
  std::unique_ptr<dsp::IAudioResamplerDirect> _resampler;
  std::atomic<double> _requestedRatio{1.0};
  std::atomic<uint32_t> _requestedSlew{0};
  double _appliedRatio = 1.0;
  media::AudioFormatPtr _streamFormat;  // the stream's rate and channels as 32-bit float interleaved
  media::AudioBufferPtr _frameBuffer;   // interleaving and conversion
  media::AudioBufferPtr _outputBuffer;  // the resampler's output
  IntervalStatistic _totalTime{L"Total (mks)"};
  IntervalStatistic _resampleTime{L"Soxr (mks)"};
};

}  // namespace Network
