/*
 * Tests the processor, memory and handle figures of a process, the parser for the kernel's memory
 * summary, and the tree that holds statistics by path. The load tests feed fixed processor times
 * and a manual clock into the object under test, so each percentage can be worked out by hand. The
 * memory and handle tests read the real process and compare with a separate reading or with loose
 * bounds. The steered process is shared with the object under test, so a test can change its
 * readings between samples.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "foundation/json/json_value.h"
#include "foundation/process_stats/hardware_computation.h"
#include "foundation/process_stats/statistic_collector.h"
#include "foundation/time/clock.h"
#include "platform/process_info.h"

namespace {

using foundation::ManualClock;
using foundation::ScopedClock;

// The process as the system reports it, except for the readings a test takes over: fixed
// processor times, or a failing memory reading.
class SteeredProcess final : public platform::ProcessInfo {
 public:
  bool ReadTimes(platform::ProcessTimes& out) override {
    if (!times) return system_->ReadTimes(out);
    out = *times;
    return true;
  }
  bool ReadMemory(platform::ProcessMemory& out) override {
    // The failure flag is tested first, so a forced failure leaves the output untouched.
    return !fail_memory && system_->ReadMemory(out);
  }
  bool ReadDescriptorCount(uint32_t& out) override { return system_->ReadDescriptorCount(out); }

  // Empty means the system's times are used. The values count 100 ns units, so 10'000'000 is one
  // second.
  std::optional<platform::ProcessTimes> times;
  bool fail_memory = false;

 private:
  std::shared_ptr<platform::ProcessInfo> system_ = platform::SystemProcessInfo();
};

// VmRSS of /proc/self/status in kB, read apart from the code under test.
uint64_t VmRssKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  // Takes the first word of each line as the key; on a mismatch the rest of the line is read into
  // the same string and thrown away.
  while (status >> key) {
    if (key == "VmRSS:") {
      uint64_t kb = 0;
      status >> kb;
      return kb;
    }
    std::getline(status, key);
  }
  // Without a VmRSS line the result is 0.
  return 0;
}

// The clock is declared before the scope that refers to it, so it is built first and destroyed
// last.
class ProcessStatsTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  ScopedClock scope_{clock_};
  std::shared_ptr<SteeredProcess> process_ = std::make_shared<SteeredProcess>();
};

TEST_F(ProcessStatsTest, LoadFiguresAndTheirLine) {
  process_->times = platform::ProcessTimes{5'000'000, 20'000'000};
  const auto stats = MakeHardwareComputation(process_);
  EXPECT_EQ(stats->LogCpu(), L"STATISTICS: CPU: NOT READY");

  // A sample without elapsed wall-clock time counts as 0.
  EXPECT_EQ(stats->UpdateCpu(), 1u);
  EXPECT_EQ(stats->GetCpuLoad(), 0.0);

  // 1.5 s of processor time (user and kernel) in one second: 150 %.
  clock_.AdvanceMs(1000);
  // The two times grow by 5'000'000 and 10'000'000 units, together 1.5 s.
  process_->times = platform::ProcessTimes{10'000'000, 30'000'000};
  EXPECT_EQ(stats->UpdateCpu(), 2u);
  EXPECT_DOUBLE_EQ(stats->GetCpuLoad(), 150.0);
  EXPECT_DOUBLE_EQ(stats->GetCpuLoadMin(), 0.0);
  EXPECT_DOUBLE_EQ(stats->GetCpuLoadMax(), 150.0);
  // The zero sample counts in the average: (0 + 150) / 2 = 75.
  EXPECT_DOUBLE_EQ(stats->GetCpuLoadAvg(), 75.0);
  EXPECT_EQ(stats->LogCpu(), L"STATISTICS: CPU: avg = 75.0 %, min = 0.0 %, max = 150.0 %");

  // After a reset one sample of 12.34 % is minimum, average and maximum alike.
  stats->ResetCpu();
  EXPECT_EQ(stats->LogCpu(), L"STATISTICS: CPU: NOT READY");
  EXPECT_DOUBLE_EQ(stats->GetCpuLoad(), 150.0);  // kept until the next sample
  clock_.AdvanceMs(1000);
  // Only the second time moves, by 1'234'000 units or 0.1234 s, from the value that was current at
  // the reset. The returned count starts again at 1.
  process_->times = platform::ProcessTimes{10'000'000, 31'234'000};
  EXPECT_EQ(stats->UpdateCpu(), 1u);
  EXPECT_DOUBLE_EQ(stats->GetCpuLoadAvg(), 12.34);
  EXPECT_EQ(stats->LogCpu(), L"STATISTICS: CPU: avg = 12.3 %, min = 12.3 %, max = 12.3 %");

  // The wall clock stepping back counts as no elapsed time.
  clock_.SetWallTime100ns(ManualClock::kDefaultWallTime100ns);
  // A full second of processor time is added here, so the 0 comes from the clock and not from an
  // idle process.
  process_->times = platform::ProcessTimes{20'000'000, 31'234'000};
  stats->UpdateCpu();
  EXPECT_EQ(stats->GetCpuLoad(), 0.0);
}

TEST_F(ProcessStatsTest, MemoryOfTheRunningProcess) {
  const auto stats = MakeHardwareComputation(process_);
  EXPECT_EQ(stats->LogMemory(), L"STATISTICS: Memory: total = 0 kB, shared = 0 kB, private = 0 kB");
  // Touch some private memory so that the figures are not all shared libraries.
  std::vector<char> block(16 << 20, 1);
  // The resident size can move while the test runs, so it is read on both sides of the update and
  // the total is compared with the mean, within 5 %.
  const uint64_t rss_before = VmRssKb();
  const uint32_t shared = stats->Update();
  const uint64_t rss_after = VmRssKb();
  EXPECT_EQ(shared, stats->GetMemoryShared());
  EXPECT_EQ(stats->GetMemoryShared() + stats->GetMemoryPrivate(), stats->GetMemoryTotal());
  // The block's 16 MiB are 16 << 10 = 16384 kB, all written by this process and therefore private.
  EXPECT_GE(stats->GetMemoryPrivate(), 16u << 10);
  const double rss = static_cast<double>(rss_before + rss_after) / 2;
  EXPECT_NEAR(stats->GetMemoryTotal(), rss, rss * 0.05);
  EXPECT_EQ(stats->LogMemory(), L"STATISTICS: Memory: total = " + std::to_wstring(stats->GetMemoryTotal()) +
                                    L" kB, shared = " + std::to_wstring(stats->GetMemoryShared()) +
                                    L" kB, private = " + std::to_wstring(stats->GetMemoryPrivate()) + L" kB");
  // Reading the block here keeps it in use until after the measurement.
  EXPECT_EQ(block[block.size() - 1], 1);

  // A failed reading returns 0 and keeps the last figures.
  const std::wstring before = stats->LogMemory();
  process_->fail_memory = true;
  EXPECT_EQ(stats->UpdateMemory(), 0u);
  EXPECT_EQ(stats->LogMemory(), before);
}

TEST(ProcessInfo, SmapsRollupFigures) {
  const char* const text =
      "55d1c2a3b000-7ffc8a1f2000 ---p 00000000 00:00 0                          [rollup]\n"
      "Rss:                 800 kB\n"
      "Pss:                 612 kB\n"
      "Pss_Anon:            300 kB\n"
      "Shared_Clean:         32 kB\n"
      "Shared_Dirty:          8 kB\n"
      "Private_Clean:       460 kB\n"
      "Private_Dirty:       300 kB\n"
      "Referenced:          800 kB\n";
  platform::ProcessMemory memory;
  ASSERT_TRUE(platform::ParseSmapsRollup(text, memory));
  EXPECT_EQ(memory.resident_kb, 800u);
  // Shared memory is the clean and dirty parts added up, 32 + 8 = 40; the resident figure comes
  // from Rss, not Pss.
  EXPECT_EQ(memory.shared_kb, 40u);

  // Starts with values other than zero so that a write by a failed parse would show. One text
  // lacks the Rss line, the other has the line without a number.
  platform::ProcessMemory untouched{1, 2};
  EXPECT_FALSE(platform::ParseSmapsRollup("Pss: 5 kB\nShared_Clean: 1 kB\n", untouched));
  EXPECT_FALSE(platform::ParseSmapsRollup("Rss: kB\n", untouched));
  EXPECT_EQ(untouched.resident_kb, 1u);
  EXPECT_EQ(untouched.shared_kb, 2u);
}

TEST_F(ProcessStatsTest, ProcessLineAfterUpdateHandles) {
  const auto stats = MakeHardwareComputation(process_);
  // Until the first update the process number is blank, which leaves two spaces in the line.
  EXPECT_EQ(stats->LogHandles(), L"STATISTICS: PID  Handles: 0");
  stats->UpdateHandles();
  const std::wstring line = stats->LogHandles();
  const std::wstring prefix = L"STATISTICS: PID " + std::to_wstring(getpid()) + L" Handles: ";
  // Stops the test on a wrong prefix, since the number is parsed from whatever follows it and
  // std::stoul throws when it finds no digits.
  ASSERT_EQ(line.substr(0, prefix.size()), prefix);
  const unsigned long handles = std::stoul(line.substr(prefix.size()));
  EXPECT_GE(handles, 3u);  // at least the standard streams
  EXPECT_LT(handles, 10000u);
}

TEST(StatisticCollector, DeclaresItemsAndValuesByPath) {
  const auto tree = MakeStatisticCollector();
  EXPECT_TRUE(tree->IsChanged());
  tree->ClearChanged();
  // An empty path is refused and must not raise the changed flag, which is why the flag is cleared
  // beforehand.
  EXPECT_FALSE(tree->DeclareItem(L"", std::wstring(L"x")));
  EXPECT_FALSE(tree->SetValue(L"", 1));
  EXPECT_FALSE(tree->IsChanged());

  EXPECT_TRUE(tree->DeclareItem(L"Core/CPU/min"));
  EXPECT_TRUE(tree->IsChanged());
  // Declaring a deep path creates its parents too, and without a name each node is an empty
  // object.
  EXPECT_EQ(tree->Tree().ToString(), L"{\"Core\":{\"CPU\":{\"min\":{}}}}");

  // Naming a node that already exists keeps its children.
  EXPECT_TRUE(tree->DeclareItem(L"Core", std::wstring(L"\u041E\u0431\u0449\u0430\u044F")));
  EXPECT_TRUE(tree->DeclareItem(L"Core/CPU/min", std::wstring(L"Min (%)")));
  tree->ClearChanged();
  EXPECT_TRUE(tree->SetValue(L"Core/CPU/min", 12));
  EXPECT_TRUE(tree->IsChanged());
  JSON::Value big;
  // This is 2^32, one more than 32 bits can hold, so a narrowed value would show as 0.
  big.SetUInt64(4294967296ULL);
  // The path was never declared; setting a value creates the nodes on the way.
  EXPECT_TRUE(tree->SetValue(L"Core/Memory/total", big));
  // Keys are not in order of insertion: "name" was set on Core before Memory existed, yet it is
  // printed after it.
  EXPECT_EQ(tree->Tree().ToString(),
            L"{\"Core\":{\"CPU\":{\"min\":{\"name\":\"Min (%)\",\"val\":12}},"
            L"\"Memory\":{\"total\":{\"val\":4294967296}},\"name\":\"\u041E\u0431\u0449\u0430\u044F\"}}");
}

}  // namespace
