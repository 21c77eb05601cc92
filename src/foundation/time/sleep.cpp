/*
 * Blocks the calling thread for a real-time delay, or merely yields.
 */
#include "foundation/time/sleep.h"

#include <chrono>
#include <thread>

bool SleepMs(uint32_t ms) noexcept {
  if (ms == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return true;
}
