#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/process_stats/hardware_computation.h"
#include "support/proc_cpu.h"

namespace {

// One thread busy for 2 s: the average load over that time agrees with the kernel's own
// accounting of the process's processor time.
TEST(ProcessStatsSlow, BusyThreadLoadMatchesProcStat) {
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = test_support::ProcCpuSeconds();
  const auto stats = MakeHardwareComputation();

  std::atomic<bool> stop{false};
  std::thread busy([&stop] {
    volatile unsigned long long spin = 0;
    while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
  });
  for (int second = 0; second < 2; ++second) {
    // Real time: the process's CPU share over a second of a busy thread.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stats->UpdateCpu();
  }
  const double cpu_end = test_support::ProcCpuSeconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  stop.store(true);
  busy.join();

  const double expected = (cpu_end - cpu_start) / wall * 100.0;
  // On a loaded machine the thread gets less than a whole processor; both figures see the same
  // share, so the comparison holds as long as it ran at all.
  ASSERT_GT(expected, 10.0) << "the busy thread hardly ran; the comparison would mean nothing";
  EXPECT_NEAR(stats->GetCpuLoadAvg(), expected, expected * 0.15);
  EXPECT_LE(stats->GetCpuLoadMin(), stats->GetCpuLoadAvg());
  EXPECT_GE(stats->GetCpuLoadMax(), stats->GetCpuLoadAvg());
}

}  // namespace
