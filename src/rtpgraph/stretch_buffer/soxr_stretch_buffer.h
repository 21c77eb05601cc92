#pragma once
// The stretch buffer that decouples the network clock from the device clock: everything that
// enters passes a resampler whose ratio the stretch ratio control sets from the fill level (and,
// optionally, from the measured producer/consumer rate ratio); the consumer reads exactly what
// it asks for from the sample store. It fills with silence going out while the control watches
// where the packets fall, starts with the fill's mean at the target, then runs. An overflow
// trims and an underflow pads, and it runs on; only a sync error from outside reinitialises it.
//
// Two variants differ in the side that resamples: OnPush on the pushing thread, OnPull on the
// pulling thread. The resampler runs outside the lock and only on that side's thread, which is
// also the only one that reinitialises and moves the resampler's ratio. Its lines of overflows,
// underflows, sync errors, reinitialisations and the resampler's oddities come at most about
// once a second each, with the count left out: a peer's packets can cause them one by one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/metrics/labels.h"
#include "foundation/statistics/repeat_limiter.h"
#include "media/dsp/resample/audio_resampler_direct.h"
#include "protocol/stream/stretch_buffer_setup.h"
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
  // A sync error's reinitialisation, when one is pending.
  void StateStep();
  void Reinit();
  // Frames buffered: the store's, and those waiting to be resampled.
  uint64_t Level() const noexcept { return _store.GetCount() / _channels + PendingFrames(); }
  virtual uint64_t PendingFrames() const noexcept { return 0; }
  // A push or a pull changed the level; for the ratio control.
  void Transferred() noexcept { _control.OnTransfer(Level()); }
  // While filling, a pull of `frames` took nothing from the store; once the fill has been
  // watched long enough, the store is trimmed so that the fill's mean is at the target and the
  // buffer runs from the next pull on.
  void FillingPull(uint64_t frames);
  // The last resort when `frames` new frames at `samples` do not fit the store: the oldest frames
  // go, of the store first and then of the new ones, at least enough to make room and, while
  // running, whatever stands above the target, but never so many that fewer than `keep` frames
  // are left. The ratio and the rate measured so far stay.
  void TrimForOverflow(const float*& samples, uint64_t& frames, uint64_t keep);
  // The last resort when a pull finds `copied` of its `frames` frames: the rest is silence, which
  // counts as padding, and the store is padded further when the fill still stands below the
  // target. The ratio and the rate measured so far stay.
  void PadForUnderflow(float* destination, uint64_t copied, uint64_t frames);
  // The silence an underflow played stood for frames that were late; as they come, as many of the
  // oldest new frames go as were played as silence and stand above the target. Takes them from
  // the front of the `frames` new frames at `samples`.
  void PayBackSilence(const float*& samples, uint64_t& frames);
  // After a pull that found all its frames: an overflow's trim, beyond what stood above the
  // target, stood for frames a late consumer was yet to take; once it has caught up and the store
  // stands below the target, as much silence is padded as was trimmed and is missing, so that the
  // fill is back at the target at once instead of over a minute of drain with less margin.
  void PayBackTrim();
  // After a running pull, and at a push while running, of `frames`: that side's position is
  // watched for a jump, and once one is known the fill is trimmed or padded to the target, as far
  // as the store allows.
  void Pulled(uint64_t frames);
  void Pushed(uint64_t frames);
  // `frames` that were to be buffered went instead, the level being what it is now.
  void Dropped(uint64_t frames) noexcept { _control.OnShift(Level(), -static_cast<int64_t>(frames)); }
  // The oldest `frames` of the store, no more than it holds, go as a trim.
  void DropOldest(uint64_t frames);
  // `frames` of silence, no more than the store has free, go to its end as padding.
  void PadSilence(uint64_t frames);
  // The ratio control's step after a transfer of `frames`, while running.
  void HandleRatio(uint64_t frames);
  // Neither side has started since the last (re)initialisation: nothing is kept.
  bool NotStarted() const noexcept { return _pushedFrames.load() == 0 || _pulledFrames.load() == 0; }
  uint64_t FreeSamples() const noexcept {
    return _store.GetCount() < _capacitySamples ? _capacitySamples - _store.GetCount() : 0;
  }
  void Silence(float* destination, uint64_t frames) const noexcept;
  // A resampler run that began at `start` (performance counter, microseconds), for the metrics.
  void ResamplingDone(int64_t start);
  static int64_t Now() noexcept;
  // A line behind the log prefix.
  void Log(const wchar_t* text, int level) const;
  // A level-0 line behind the log prefix when `limiter` admits it, with the count it left out.
  void LogLimited(RepeatLimiter& limiter, std::wstring_view text) const;
  bool LogEnabled() const noexcept { return _logEnabled; }
  uint32_t SampleRate() const noexcept { return _setup.RtpFormat.GetSampleFreq(); }

  std::mutex _mutex;
  SoxrBufferState _state = SoxrBufferState::Filling;
  RingBuffer _store;
  uint64_t _capacitySamples = 0;
  uint64_t _targetFrames = 0;
  // Frames an underflow played as silence that late frames have not yet paid back.
  uint64_t _silenceOwed = 0;
  // Frames an overflow trimmed from a fill not above the target that padding has not yet paid
  // back.
  uint64_t _trimOwed = 0;
  uint32_t _channels = 1;
  // Made at Init; used only on the resampling side's thread.
  std::unique_ptr<dsp::IAudioResamplerDirect> _resampler;
  RepeatLimiter _overflowLines;
  RepeatLimiter _pullOverflowLines;  // OnPull: an overflow of the store after resampling
  RepeatLimiter _underflowLines;
  RepeatLimiter _resamplerLines;  // "This should never happen"
  RepeatLimiter _jumpLines;

 private:
  void CountPushed(uint64_t frames) noexcept;
  void CountPulled(uint64_t frames) noexcept;
  // `side` ("consumer" or "producer") skipped `skipped` frames (none: 0).
  void Rebase(const wchar_t* side, int64_t skipped);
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
  RepeatLimiter _syncErrorLines;
  RepeatLimiter _reinitLines;
};

}  // namespace Media
