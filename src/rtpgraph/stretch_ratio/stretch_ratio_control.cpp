#include "rtpgraph/stretch_ratio/stretch_ratio_control.h"

#include <cwchar>
#include <iterator>
#include <limits>
#include <memory>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "media/dsp/resample/audio_resampler_direct.h"

namespace {

// The fill must stray more than this far from the target before r_b moves.
constexpr double kDeadBandMs = 1.0;
// r_b drains the deviation over about this many seconds.
constexpr double kDrainSeconds = 60.0;
constexpr uint64_t kSlewFrames = 32;
constexpr int kTraceLevel = 2;

uint32_t ClampFrames(uint64_t frames) noexcept {
  return frames > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(frames);
}

}  // namespace

void StretchRatioControl::Init(const StretchRatioSetup& setup) {
  _setup = setup;
  _fill.Init(setup.SampleRate);
  _estimator.reset();
  if (setup.RealIoRatioEnabled) {
    _estimator = std::make_unique<RealIoRatioEstimator>();
    _estimator->Init(setup.SampleRate, setup.InitialRatio);
  }
  _ratio.store(setup.InitialRatio, std::memory_order_relaxed);
  _lastSecond = 0;
  _feeding = false;
}

void StretchRatioControl::Reinit(dsp::IAudioResamplerDirect* resampler, uint64_t slewFrames, bool forgetRate) noexcept {
  _ratio.store(_setup.InitialRatio, std::memory_order_relaxed);
  if (resampler != nullptr) resampler->SetIoRatio(_setup.InitialRatio, slewFrames);
  _fill.Clear();
  if (_estimator && forgetRate) {
    _estimator->Reset();
    _feeding = false;
  }
}

bool StretchRatioControl::Feeding(uint64_t pushedTotal, uint64_t pulledTotal) noexcept {
  const uint64_t twoSeconds = 2 * uint64_t{_setup.SampleRate};
  if (!_feeding && pushedTotal > twoSeconds && pulledTotal > twoSeconds) _feeding = true;
  return _feeding;
}

void StretchRatioControl::OnFramesPushed(uint64_t frames, uint64_t pushedTotal, uint64_t pulledTotal) noexcept {
  if (_estimator && Feeding(pushedTotal, pulledTotal)) _estimator->OnPushFrames(ClampFrames(frames));
}

void StretchRatioControl::OnFramesPulled(uint64_t frames, uint64_t pushedTotal, uint64_t pulledTotal) noexcept {
  if (_estimator && Feeding(pushedTotal, pulledTotal)) _estimator->OnPullFrames(ClampFrames(frames));
}

StretchRatioControl::Step StretchRatioControl::HandleRatio(uint64_t storedSamples, uint64_t frames,
                                                           dsp::IAudioResamplerDirect* resampler) {
  Step step;
  const uint64_t rate = _setup.SampleRate;
  if (rate == 0) return step;
  const uint64_t channels = _setup.Channels != 0 ? _setup.Channels : 1;
  const int64_t deviation = static_cast<int64_t>(storedSamples / channels) - static_cast<int64_t>(_setup.TargetFrames);
  _fill.Push(deviation, frames);

  const uint64_t second = _fill.GetTotalFrames() / rate;
  if (second == _lastSecond) return step;
  _lastSecond = second;

  const double median = _fill.MedianDeviation();
  const double medianMs = median * 1000.0 / double(rate);
  const double meanMs = _fill.MeanDeviation() * 1000.0 / double(rate);
  const double rB = medianMs < -kDeadBandMs || medianMs > kDeadBandMs ? 1.0 + median / (double(rate) * kDrainSeconds) : 1.0;
  const double rFix = _estimator ? _estimator->Ratio() : 1.0;
  const double ratio = rFix * rB;
  const double current = _ratio.load(std::memory_order_relaxed);
  // A NaN on either side compares unequal, so it is always replaced.
  if (!(ratio == current)) {
    _ratio.store(ratio, std::memory_order_relaxed);
    if (resampler != nullptr) resampler->SetIoRatio(ratio, kSlewFrames);
  }
  step.updated = true;
  step.levelMs = medianMs;
  if (_setup.RatioTrace) {
    Trace(rFix, medianMs, meanMs, rB, ratio);
    step.traced = true;
  }
  return step;
}

void StretchRatioControl::Trace(double rFix, double medMs, double meanMs, double rB, double ratio) const {
  const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  if (!log) return;
  wchar_t line[160];
  const int length = std::swprintf(line, std::size(line),
                                   L": HandleRatio: r_fix=%0.9lf, buf=%0.2lf(%.2lf) ms, r_b=%0.9lf, ratio=%0.9lf", rFix,
                                   medMs, meanMs, rB, ratio);
  if (length <= 0) return;
  log->Write(_setup.LogPrefix + line, kTraceLevel);
}
