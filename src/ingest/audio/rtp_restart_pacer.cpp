#include "ingest/audio/rtp_restart_pacer.h"

#include <utility>

#include "foundation/time/clock.h"
#include "ingest/audio/client_rtp_params_builder.h"

namespace QorIngest {

namespace {

constexpr uint64_t kSpacingTicks =
    static_cast<uint64_t>(RtpRestartPacer::kSpacing.count()) * foundation::kTicksPerMillisecond;

uint64_t Now() { return foundation::CurrentClock().PerfCounter(); }

}  // namespace

RtpRestartPacer::RtpRestartPacer(Apply apply, Post post)
    : _apply(std::move(apply)), _post(std::move(post)), _timer([this] { _post([this] { ApplyWaiting(); }); }) {}

void RtpRestartPacer::Request(const IngestStateInfo& state) {
  if (IsApplied(state)) {
    _waiting.reset();  // the flapping came back to the state applied: nothing to restart
    return;
  }
  const uint64_t since = Now() - _lastApply;
  if (_lastApply == 0 || since >= kSpacingTicks) {
    _waiting.reset();
    ApplyNow(state);
    return;
  }
  // A state already waits: the timer is armed for it, and this one takes its place.
  const bool armed = _waiting.has_value();
  _waiting = state;
  if (!armed) {
    constexpr uint64_t kTicksPerMs = foundation::kTicksPerMillisecond;
    _timer.Start(static_cast<uint32_t>((kSpacingTicks - since + kTicksPerMs - 1) / kTicksPerMs));  // rounded up
  }
}

void RtpRestartPacer::Cancel() {
  _timer.Stop();
  _waiting.reset();
}

void RtpRestartPacer::ApplyNow(const IngestStateInfo& state) {
  _lastApply = Now();
  _applied = state;
  _apply(state);
}

void RtpRestartPacer::ApplyWaiting() {
  if (!_waiting.has_value()) return;  // cancelled, or applied at once since
  // A state was applied at once while this call waited in the queue, and a newer one waits for
  // the timer armed after it.
  if (Now() - _lastApply < kSpacingTicks) return;
  IngestStateInfo state = std::move(*_waiting);
  _waiting.reset();
  ApplyNow(state);
}

bool RtpRestartPacer::IsApplied(const IngestStateInfo& state) const {
  return _applied.has_value() && !ReactToStateChange(&*_applied, state).reapply;
}

}  // namespace QorIngest
