#pragma once
// An on/off value that takes a new state only once the request for it has stood for a delay
// (one for switching on, one for switching off); asking for the current state in between
// cancels the request. Used by one thread at a time.

#include <cstdint>

// The steady clock of the clock in force in whole milliseconds.
int64_t SteadyClockNowMs();

class DelayedSwitch {
 public:
  explicit DelayedSwitch(bool initial_state) : state_(initial_state) {}

  // Asks for a state; true when the state changed in this call.
  bool Set(bool requested);
  bool Get() const { return state_; }

  void SetOnDelayMs(uint32_t delay_ms) { on_delay_ms_ = delay_ms; }
  void SetOffDelayMs(uint32_t delay_ms) { off_delay_ms_ = delay_ms; }

 private:
  int64_t pending_since_ms_ = 0;  // 0 = nothing pending
  uint32_t on_delay_ms_ = 0;
  uint32_t off_delay_ms_ = 0;
  bool state_;
};
