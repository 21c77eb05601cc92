#pragma once
// One-shot timers. A timer armed with Start(ms) calls its OnTimer once, on the single
// process-wide timer thread, when the delay has passed; periodic work re-arms the timer from its
// own callback. Callbacks of all timers run one after another, in due order, on that thread, so
// a slow callback delays every other timer. Start, Stop and StopAndWait may be called from any
// thread, callbacks included; due times follow the clock in force (foundation/clock.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>

namespace cmn {

class SimpleTimerService;

class SimpleTimer {
 public:
  SimpleTimer();
  // Shuts the timer down (StopAndWait). A derived class whose OnTimer uses its own members
  // calls StopAndWait in its own destructor, before those members go.
  virtual ~SimpleTimer();
  SimpleTimer(const SimpleTimer&) = delete;
  SimpleTimer& operator=(const SimpleTimer&) = delete;

  // Arms the timer to fall due `milliseconds` from now; an armed timer moves to the new time.
  // False, changing nothing, once the timer is shut down. The first Start of the process starts
  // the timer thread and throws std::system_error when it cannot be created.
  bool Start(uint32_t milliseconds);
  // Disarms an armed timer (true). On the timer thread (from another timer's callback) it also
  // takes a timer out of the batch being called before its call (true). False when it was not
  // armed, including when another thread finds its callback already handed to the timer
  // thread; never waits for a running callback.
  bool Stop();
  // Shuts the timer down for good, waiting for its running callback to return first (a call
  // that has not begun is not made). Afterwards Start returns false and the timer never fires.
  // Must not be called from its own OnTimer; another timer's callback may call it.
  void StopAndWait();

 protected:
  // Called once per arming, on the timer thread, without any lock held. Must not throw: an
  // exception leaving it ends the process.
  virtual void OnTimer() = 0;

 private:
  friend class SimpleTimerService;
  enum State : uint8_t { kShutDown = 0, kIdle = 1, kArmed = 2 };

  // Guarded by the service's mutex.
  int64_t due_ = 0;  // performance-counter ticks
  State state_ = kIdle;
  std::list<SimpleTimer*>::iterator position_;  // in the service's list while armed
  // In the timer thread's current batch, not yet called.
  bool batched_ = false;
  // Set while the timer thread calls this timer's OnTimer.
  bool running_ = false;
};

// A timer that calls a function.
class SimpleTimerCb : public SimpleTimer {
 public:
  SimpleTimerCb() = default;
  explicit SimpleTimerCb(std::function<void()> callback) : callback_(std::move(callback)) {}
  // Shuts down before the function goes, so it is never destroyed while it runs.
  ~SimpleTimerCb() override { StopAndWait(); }

 protected:
  void OnTimer() override {
    if (callback_) callback_();
  }

 private:
  std::function<void()> callback_;
};

}  // namespace cmn
