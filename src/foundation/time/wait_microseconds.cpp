#include "foundation/time/wait_microseconds.h"

#include <cerrno>
#include <time.h>

int WaitMicroseconds(uint64_t us) noexcept {
  timespec deadline;
  if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) return -1;
  // An absolute deadline, so that a signal that interrupts the sleep does not lengthen it.
  const uint64_t ns = static_cast<uint64_t>(deadline.tv_nsec) + (us % 1'000'000) * 1000;
  deadline.tv_sec += static_cast<time_t>(us / 1'000'000 + ns / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  int rc;
  while ((rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr)) == EINTR) {
  }
  return rc == 0 ? 0 : -1;
}
