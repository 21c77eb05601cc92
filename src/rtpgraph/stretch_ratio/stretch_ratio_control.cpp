#include "rtpgraph/stretch_ratio/stretch_ratio_control.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/time/perf_counter.h"
#include "media/dsp/resample/audio_resampler_direct.h"

namespace {

// Without the estimator r_b drains the deviation over about this many seconds, and holds any
// drift at the fill offset that makes up for it.
constexpr double kAloneDrainSeconds = 60.0;
// A ratio this close to 1 is 1: the resamplers pass samples through untouched at exactly 1, for
// a small part of the work, and a pitch step of at most this much is nothing to hear.
constexpr double kUnityPpm = 1.0;
constexpr int kTraceLevel = 2;
// The buffer's log prefix and the five figures.
constexpr size_t kTraceLineBytes = 512;

}  // namespace

void StretchRatioControl::Init(const StretchRatioSetup& setup) {
  _setup = setup;
  _fill.Init(setup.SampleRate);
  _consumer.Init(setup.SampleRate, PositionJumpWatch::Role::kLeads);
  _producer.Init(setup.SampleRate, PositionJumpWatch::Role::kFollows);
  _estimator.reset();
  if (setup.RealIoRatioEnabled) {
    _estimator = std::make_unique<RealIoRatioEstimator>();
    _estimator->Init(setup.InitialRatio, setup.MaxRatioChange);
  }
  Restart();
}

void StretchRatioControl::Reinit(dsp::IAudioResamplerDirect* resampler, uint64_t slewFrames) {
  if (resampler != nullptr) resampler->SetIoRatio(_setup.InitialRatio, slewFrames);
  _fill.Clear();
  if (_estimator) _estimator->Reset();
  Restart();
}

void StretchRatioControl::Restart() noexcept {
  _ratio.store(_setup.InitialRatio, std::memory_order_relaxed);
  _applied = _setup.InitialRatio;
  _appliedFrom = _setup.InitialRatio;
  _fillingPulled = 0;
  _consumer.Clear();
  _producer.Clear();
  _steady = 0;
  _drain = 0;
}

void StretchRatioControl::OnTransfer(uint64_t level) noexcept { _fill.OnLevel(level, GetPerfCounter()); }

void StretchRatioControl::OnShift(uint64_t level, int64_t frames) noexcept {
  _fill.OnShift(level, frames, GetPerfCounter());
}

void StretchRatioControl::OnUnderflow(uint64_t level, uint64_t frames) noexcept {
  const uint64_t now = GetPerfCounter();
  _fill.OnShift(level, static_cast<int64_t>(frames), now);
  _fill.Pause(now, FillLevelFilter::kNetworkLate);
}

void StretchRatioControl::CaughtUp() noexcept { _fill.Resume(GetPerfCounter(), FillLevelFilter::kNetworkLate); }

int64_t StretchRatioControl::OnPull(uint64_t level, uint64_t frames) noexcept {
  const uint64_t now = GetPerfCounter();
  const PositionJumpWatch::Report report = _consumer.OnTransfer(frames, now);
  // The machine stopped both sides, perhaps: what the producer's socket could not keep meanwhile
  // is known once its packets come on time again.
  if (report.opened && _producer.Open(now)) _fill.Pause(now, FillLevelFilter::kProducerJump);
  return Account(report, FillLevelFilter::kConsumerJump, 1, level, now);
}

int64_t StretchRatioControl::OnPush(uint64_t level, uint64_t frames) noexcept {
  // A consumer held now says nothing of the clocks until it is back and what it skipped is known;
  // where the ratio is stepped on the pushing side, the seconds of the hold would be read.
  const uint64_t now = GetPerfCounter();
  if (_consumer.IsOverdue(now)) _fill.Pause(now, FillLevelFilter::kConsumerJump);
  return Account(_producer.OnTransfer(frames, now), FillLevelFilter::kProducerJump, -1, level, now);
}

int64_t StretchRatioControl::Account(const PositionJumpWatch::Report& report, FillLevelFilter::PauseReason reason,
                                     int64_t sign, uint64_t level, uint64_t now) noexcept {
  if (report.opened) _fill.Pause(now, reason);
  if (report.change != 0) _fill.OnShift(level, sign * report.change, now);
  if (!report.closed) return 0;
  _fill.Resume(now, reason);
  return report.jump;
}

bool StretchRatioControl::OnFillingPull(uint64_t level, uint64_t frames) noexcept {
  // The watch begins with the first push; the store keeps what this pull would have taken.
  if (!_fill.HasLevel()) return false;
  _fill.OnShift(level, static_cast<int64_t>(frames), GetPerfCounter());
  _fillingPulled += frames;
  return double(_fillingPulled) >= kStartSeconds * _setup.SampleRate;
}

uint64_t StretchRatioControl::StartExcess() const noexcept {
  const double excess = _fill.SteadyMeanSoFar(GetPerfCounter()) + double(_fill.GetShift()) - double(_setup.TargetFrames);
  return excess > 0 ? static_cast<uint64_t>(std::llround(excess)) : 0;
}

void StretchRatioControl::Start() noexcept {
  const uint64_t now = GetPerfCounter();
  _steady = _fill.SteadyMeanSoFar(now) - double(_setup.TargetFrames);
  _fill.Restart(now);
  _consumer.Clear();
  _producer.Clear();
}

int64_t StretchRatioControl::Excess() const noexcept {
  return static_cast<int64_t>(std::llround(_steady)) + _fill.GetShift();
}

StretchRatioControl::Step StretchRatioControl::HandleRatio(uint64_t frames, dsp::IAudioResamplerDirect* resampler) {
  Step step;
  const double rate = _setup.SampleRate;
  if (rate == 0) return step;
  const double current = _ratio.load(std::memory_order_relaxed);
  if (!_fill.Transferred(frames, _setup.TargetFrames, GetPerfCounter())) return step;

  const double median = _fill.MedianDeviation();
  const double medianMs = median * 1000.0 / rate;
  const double meanMs = _fill.MeanDeviation() * 1000.0 / rate;
  double rFix = 1.0;
  double rB = 1.0;
  if (_estimator) {
    // The resampler glided from the one ratio to the other over the second; without one nothing
    // is applied, and the fill drifts at the full rate.
    const double applied = resampler != nullptr ? (_appliedFrom + _applied) / 2 : 1.0;
    // The time the network was late past an underflow says how late it was, not how the clocks
    // run: the reading is the rest of the second.
    std::optional<RealIoRatioEstimator::Reading> reading;
    if (_fill.SteadyShare() > 0) {
      reading = RealIoRatioEstimator::Reading{_fill.SteadyDeviation() / rate, _fill.SteadyShare(), _fill.SteadyCentre()};
    }
    _estimator->Update(reading, double(_fill.GetSecondFrames()) / rate, applied);
    rFix = _estimator->Ratio();
    _steady = _estimator->Fill() * rate;
    const double deviation = double(Excess()) / rate;
    const double drain = std::clamp(deviation / kDrainSeconds, -kMaxDrainPpm * 1e-6, kMaxDrainPpm * 1e-6);
    _drain = std::clamp(drain, _drain - kDrainStepPpm * 1e-6, _drain + kDrainStepPpm * 1e-6);
    rB = 1.0 + _drain;
  } else {
    _steady = _fill.SteadyDeviation();
    rB = 1.0 + median / (rate * kAloneDrainSeconds);
  }
  const double lowest = _setup.InitialRatio * (1.0 - _setup.MaxRatioChange);
  const double highest = _setup.InitialRatio * (1.0 + _setup.MaxRatioChange);
  double ratio = std::clamp(rFix * rB, lowest, highest);
  if (std::abs(ratio - 1.0) < kUnityPpm * 1e-6) ratio = 1.0;
  // A NaN on either side compares unequal, so it is always replaced. The resampler glides to the
  // new ratio over a second of audio, so the pitch moves smoothly, not by steps.
  _appliedFrom = _applied;
  if (!(ratio == current)) {
    _ratio.store(ratio, std::memory_order_relaxed);
    if (resampler != nullptr) resampler->SetIoRatio(ratio, GlideFrames());
    _applied = ratio;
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
  if (!log || log->GetLoggingLevel() < kTraceLevel) return;
  // Built in fixed storage: the resampling side is an audio thread and allocates nothing for it.
  char buffer[kTraceLineBytes];
  FixedText line(buffer, sizeof buffer);
  line.Append(std::wstring_view(_setup.LogPrefix));
  line.Append(": HandleRatio: r_fix=");
  line.AppendFixed(rFix, 9);
  line.Append(", buf=");
  line.AppendFixed(medMs, 2);
  line.Append("(");
  line.AppendFixed(meanMs, 2);
  line.Append(") ms, r_b=");
  line.AppendFixed(rB, 9);
  line.Append(", ratio=");
  line.AppendFixed(ratio, 9);
  log->Write(line.View(), kTraceLevel);
}
