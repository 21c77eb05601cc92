#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/process_stats/hardware_computation.h"

namespace {

// utime + stime of /proc/self/stat in seconds, read apart from the code under test.
double ProcStatCpuSeconds() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold blanks) start behind the last ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One thread busy for 2 s: the average load over that time agrees with the kernel's own
// accounting of the process's processor time.
TEST(ProcessStatsSlow, BusyThreadLoadMatchesProcStat) {
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = ProcStatCpuSeconds();
  const auto stats = MakeHardwareComputation();

  std::atomic<bool> stop{false};
  std::thread busy([&stop] {
    volatile unsigned long long spin = 0;
    while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
  });
  for (int second = 0; second < 2; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stats->UpdateCpu();
  }
  const double cpu_end = ProcStatCpuSeconds();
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
