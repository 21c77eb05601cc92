#include "ingest/audio/rtp_restart_pacer.h"

#include <algorithm>
#include <utility>

#include "foundation/time/clock.h"
#include "ingest/audio/client_rtp_params_builder.h"

namespace QorIngest {

namespace {

constexpr uint64_t Ticks(std::chrono::milliseconds time) {
  return static_cast<uint64_t>(time.count()) * foundation::kTicksPerMillisecond;
}

uint64_t Now() { return foundation::CurrentClock().PerfCounter(); }

// The spacing after one more state of a flapping server: doubled, up to the longest.
uint64_t Longer(uint64_t spacing) { return std::min(2 * spacing, Ticks(RtpRestartPacer::kLongestSpacing)); }

}  // namespace

RtpRestartPacer::RtpRestartPacer(Apply apply, Post post)
    : _apply(std::move(apply)),
      _post(std::move(post)),
      _spacing(Ticks(kSpacing)),
      _timer([this] { _post([this] { ApplyWaiting(); }); }) {}

void RtpRestartPacer::Request(const IngestStateInfo& state) {
  const uint64_t now = Now();
  // Any state asked for within the spacing after the one before is the server flapping, also one
  // that comes back to the state applied.
  const bool flapping = _lastRequest != 0 && now - _lastRequest < _spacing;
  _lastRequest = now;
  if (IsApplied(state)) {
    _waiting.reset();  // the flapping came back to the state applied: nothing to restart
    return;
  }
  const uint64_t since = now - _lastApply;
  if (_lastApply == 0 || since >= _spacing) {
    _waiting.reset();
    ApplyNow(state);
    // A server quiet for the spacing is followed at once again; one that goes on flapping waits
    // longer next time.
    _spacing = flapping ? Longer(_spacing) : Ticks(kSpacing);
    return;
  }
  // A state already waits: the timer is armed for it, and this one takes its place.
  const bool armed = _waiting.has_value();
  _waiting = state;
  if (!armed) {
    constexpr uint64_t kTicksPerMs = foundation::kTicksPerMillisecond;
    _timer.Start(static_cast<uint32_t>((_spacing - since + kTicksPerMs - 1) / kTicksPerMs));  // rounded up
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
  if (Now() - _lastApply < _spacing) return;
  IngestStateInfo state = std::move(*_waiting);
  _waiting.reset();
  ApplyNow(state);
  // The server asked again within the spacing: it flaps, and waits longer next time.
  _spacing = Longer(_spacing);
}

bool RtpRestartPacer::IsApplied(const IngestStateInfo& state) const {
  return _applied.has_value() && !ReactToStateChange(&*_applied, state).reapply;
}

}  // namespace QorIngest
