#pragma once
// The stretch buffer that decouples the network clock from the device clock: everything that
// enters passes a resampler whose ratio the stretch ratio control sets from the fill level (and,
// optionally, from the measured producer/consumer rate ratio); the consumer reads exactly what
// it asks for from the sample store. It fills to its target with silence going out, then runs;
// an underflow, an overflow or a sync error from outside reinitialises it.
//
// Two variants differ in the side that resamples: OnPush on the pushing thread, OnPull on the
// pulling thread. The resampler runs outside the lock and only on that side's thread, which is
// also the only one that reinitialises and moves the resampler's ratio.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/metrics/labels.h"
#include "media/dsp/resample/audio_resampler_direct.h"
#include "protocol/stretch_buffer_setup.h"
#include "rtpgraph/stats/rtp_soxr_stretch_buffer_metrics.h"
#include "rtpgraph/stretch_buffer/ring_buffer.h"
#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"
#include "rtpgraph/stretch_ratio/stretch_ratio_control.h"

namespace metrics {
class Registry;
}

namespace Media {

enum class SoxrBufferState : int32_t {
  Filling = 0,
  Running = 1,
  ReinitRequested = 2,
};

class SoxrStretchBuffer : public ISyncStretchBuffer {
 public:
  // `labels` go to the statistics the buffer registers in `registry` at Init; the registry
  // outlives the buffer.
  SoxrStretchBuffer(metrics::Registry& registry, metrics::Labels labels, std::wstring name);

  // Checks and corrects the set-up, reserves the store, makes the resampler. Fails once
  // initialised ("SoxrStretchBuffer is already Initialized"), when a conversion buffer cannot be
  // made, or when the resampler refuses its parameters; the buffer then stays unusable.
  ErrInfo Init(const Network::RtpStreamSetup& record);

  bool Push(const media::AudioBufferPtr& buffer) override;
  bool Push(const StretchBufferWriter& writer, uint64_t& frames) override;
  bool Push(const float* samples, uint64_t& frames) override;
  bool Pull(float* destination, uint64_t& frames) override;
  bool Pull(const media::AudioBufferPtr& buffer) override;
  uint64_t GetSize() override;
  void SetMessageHandler(MessageHandler handler) override;
  void SetErrorHandler(MessageHandler handler) override;
  double GetRatio() override { return _control.GetRatio(); }
  void SetRatio(double ratio) override { _control.SetRatio(ratio); }
  void OnSyncError() override;
  // The statistics text of the buffer's metrics, also written to the debug log whatever its
  // level. False.
  bool DumpStatistics(std::wostream& out) override;

  // The next `count` resampler Inits fail, as a resampler refusing its parameters would.
  static void FailResamplerInitsForTest(int count) noexcept;

  // The producer-to-consumer rate ratio the estimator currently gives; 1.0 without one.
  double GetMeasuredRatio();

  // The corrected set-up Init works with.
  const StretchBufferSetup& GetSetup() const noexcept { return _setup; }
  SoxrBufferState GetState();

 protected:
  // The variant's transfers of interleaved float frames; called initialised and with the frame
  // counters already updated.
  virtual bool PushWriter(const StretchBufferWriter& writer, uint64_t frames) = 0;
  virtual bool PushFloat(const float* samples, uint64_t frames) = 0;
  virtual bool PullFloat(float* destination, uint64_t frames) = 0;

  // Under _mutex, unless said otherwise.
  // A pending reinitialisation happens; a filled buffer starts running.
  void StateStep();
  void Reinit();
  // The ratio control's step after a transfer of `frames`, while running, with the store's
  // level `level` in samples.
  void HandleRatio(uint64_t frames, uint64_t level);
  // Neither side has started since the last (re)initialisation: nothing is kept.
  bool NotStarted() const noexcept { return _pushedFrames.load() == 0 || _pulledFrames.load() == 0; }
  void FeedEstimatorPushed(uint64_t frames) noexcept;
  void FeedEstimatorPulled(uint64_t frames) noexcept;
  uint64_t FreeSamples() const noexcept {
    return _store.GetCount() < _capacitySamples ? _capacitySamples - _store.GetCount() : 0;
  }
  void Silence(float* destination, uint64_t frames) const noexcept;
  // A resampler run that began at `start` (performance counter, microseconds), for the metrics.
  void ResamplingDone(int64_t start);
  static int64_t Now() noexcept;
  // A line behind the log prefix.
  void Log(const wchar_t* text, int level) const;
  bool LogEnabled() const noexcept { return _logEnabled; }
  uint32_t SampleRate() const noexcept { return _setup.RtpFormat.GetSampleFreq(); }

  std::mutex _mutex;
  SoxrBufferState _state = SoxrBufferState::Filling;
  // A sync error asked for the pending reinitialisation: the stream's source may have changed,
  // so the measured rate goes too.
  bool _syncErrorPending = false;
  RingBuffer _store;
  uint64_t _capacitySamples = 0;
  uint64_t _targetFrames = 0;
  uint32_t _channels = 1;
  // Made at Init; used only on the resampling side's thread.
  std::unique_ptr<dsp::IAudioResamplerDirect> _resampler;

 private:
  void CountPushed(uint64_t frames) noexcept;
  void CountPulled(uint64_t frames) noexcept;
  // Interleaved scratch of the pull side, grown to `samples`.
  float* PullScratch(uint64_t samples);
  // The ratio control's report of the level (and, with the Trace switch, of the ratio).
  void ReportRatio(bool traced, double levelMs);

  metrics::Registry& _registry;
  const metrics::Labels _labels;
  const std::wstring _name;
  const std::wstring _logPrefix;
  bool _logEnabled = false;
  std::atomic<bool> _initialized{false};
  StretchBufferSetup _setup;
  StretchRatioControl _control;
  // Made at Init, before the buffer is marked initialised; the transfers report to it after
  // releasing the lock (it asks the buffer for its fill).
  std::unique_ptr<Network::RtpSoxrStretchBufferMetrics> _metrics;
  uint64_t _slewFrames = 32;
  std::atomic<uint64_t> _pushedFrames{0};
  std::atomic<uint64_t> _pulledFrames{0};
  media::AudioBufferPtr _pushConversion;  // the producer's, PCM32Float
  std::vector<float> _pullScratch;        // the consumer's
  MessageHandler _messageHandler;
  MessageHandler _errorHandler;
};

}  // namespace Media
