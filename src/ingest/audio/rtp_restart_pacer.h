#pragma once
// Spaces the restarts of the ingest's audio stream that the servers cause. Each state a server
// makes the ingest store ("server_mode" naming the other server, a "connect" at another rate)
// re-applies the RTP set-up, and each re-apply stops and starts the stream: a server that flips
// its mode or its rate many times a second would restart the stream as often, with every
// restart's lines in the debug log (some fifteen, from four components). The first re-apply is
// made at once; one asked for within the spacing after the previous waits until the spacing is
// up, and then only the newest state asked for meanwhile is applied (nothing, when that is the
// state applied last). Each re-apply while the server goes on asking within the spacing doubles
// the spacing, up to four seconds, and a server quiet for the spacing brings it back to a second. A
// single switch is thus immediate, a server that keeps flapping restarts the stream once in four
// seconds (a few lines a second), and the last state it sent always wins, within four seconds.
//
// Threads: Request and the applying on the brain thread; Cancel there or, once the brain thread
// has ended, on the thread that stops the brain. The one-shot timer only posts the deferred
// apply to the brain thread; nothing polls.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/timers/simple_timer.h"
#include "ingest/records/ingest_state_info.h"

namespace QorIngest {

class RtpRestartPacer {
 public:
  // The least time between two re-applies, and the most it grows to while a server keeps
  // flapping: then a restart's lines and its short gap in the audio come once in four seconds,
  // and the state the server settles on is applied within them.
  static constexpr std::chrono::milliseconds kSpacing{1000};
  static constexpr std::chrono::milliseconds kLongestSpacing{4000};

  using Apply = std::function<void(const IngestStateInfo& state)>;
  // Runs a function on the brain thread later (the brain's event queue).
  using Post = std::function<void(std::function<void()> function)>;

  // `apply` re-applies a state (builds the parameters and resets or stops the client).
  RtpRestartPacer(Apply apply, Post post);
  // Shuts the timer down, waiting for a callback that runs. An apply the timer has posted refers
  // to this object: its owner outlives the brain's queue (the brain's Stop drains it).
  ~RtpRestartPacer() = default;
  RtpRestartPacer(const RtpRestartPacer&) = delete;
  RtpRestartPacer& operator=(const RtpRestartPacer&) = delete;

  // Applies `state` now when the last apply is as old as the spacing or more; otherwise keeps it
  // as the newest state asked for, applied once the spacing has passed since the last apply. A
  // state that shapes the stream as the one applied last restarts nothing, and one that waits is
  // dropped.
  void Request(const IngestStateInfo& state);
  // Drops a state that waits and disarms the timer.
  void Cancel();
  // Whether a state waits for its second.
  bool IsWaiting() const { return _waiting.has_value(); }

 private:
  // Whether `state` shapes the stream as the state applied last does.
  bool IsApplied(const IngestStateInfo& state) const;
  void ApplyNow(const IngestStateInfo& state);
  // Brain thread, posted by the timer: applies the state that waits, when one still does.
  void ApplyWaiting();

  const Apply _apply;
  const Post _post;
  // Brain thread only.
  std::optional<IngestStateInfo> _waiting;  // the newest state asked for while the spacing held
  std::optional<IngestStateInfo> _applied;  // the state applied last
  uint64_t _lastApply = 0;                  // performance-counter ticks; 0: none yet
  uint64_t _lastRequest = 0;                // performance-counter ticks of the last Request; 0: none
  uint64_t _spacing;                        // ticks: kSpacing, doubled while the server flaps
  cmn::SimpleTimerCb _timer;
};

}  // namespace QorIngest
