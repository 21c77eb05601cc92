// Watches this machine's CPUs for holds until SIGINT or SIGTERM, then writes what it saw as JSON
// to standard output: {"threshold_ms": N, "real_time": true|false, "holds": [{"cpu": C,
// "from_s": T, "to_s": T}, ...]}, times in seconds since 1970. The drift run keeps it beside the
// program, so that an under- or overflow can be set beside the holds of the machine.
//   drift_hold_watch [THRESHOLD_MS]   (default 5: half a packet of 10 ms)

#include <signal.h>

#include <chrono>
#include <cstdio>

#include "support/held_spans.h"
#include "support/machine_hold_watch.h"

int main(int argc, char** argv) {
  int thresholdMs = 5;
  if (argc > 2 || (argc == 2 && (std::sscanf(argv[1], "%d", &thresholdMs) != 1 || thresholdMs < 1 || thresholdMs > 10000))) {
    std::fprintf(stderr, "usage: drift_hold_watch [THRESHOLD_MS]   (1..10000, default 5)\n");
    return 2;
  }
  // The signal is taken by this thread alone: the watch threads started below block it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  test_support::MachineHoldWatch watch{std::chrono::milliseconds(thresholdMs)};
  int signal = 0;
  sigwait(&signals, &signal);
  watch.Stop();
  std::printf("{\"threshold_ms\": %d, \"real_time\": %s, \"holds\": [", thresholdMs, watch.RealTime() ? "true" : "false");
  const char* separator = "";
  for (const test_support::MachineHoldWatch::Hold& hold : watch.Holds()) {
    std::printf("%s\n  {\"cpu\": %d, \"from_s\": %.6f, \"to_s\": %.6f}", separator, hold.cpu, test_support::EpochSeconds(hold.begin),
                test_support::EpochSeconds(hold.end));
    separator = ",";
  }
  std::printf("]}\n");
  return std::fflush(stdout) == 0 ? 0 : 1;
}
