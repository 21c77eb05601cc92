// The filer under SIGKILL: 200 rounds of a child process writing batches of related records,
// killed at a random moment, after which the folder must load with every batch whole; and 200
// more in which the child's disk fills up at a random moment before the kill.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "crash_harness.h"
#include "support/temp_folder.h"

namespace {

TEST(FilerCrash, EveryKillLeavesWholeBatches) {
  const test_support::TempFolder folder("filer-crash");
  const storage_crash::CrashFigures figures =
      storage_crash::RunCrashRounds(folder.String(), 200, 20240305, 200000, false, nullptr);
  std::cout << "rounds " << figures.rounds << ", killed in phase one " << figures.killedInPhaseOne
            << ", in phase two " << figures.killedInPhaseTwo << ", .err files "
            << figures.emptyOrTornFiles << ", last generation " << figures.lastGeneration << "\n";
  EXPECT_EQ(figures.rounds, 200u);
  EXPECT_EQ(figures.failures, 0u) << figures.firstFailure;
  // The kills must reach both phases of the writes, not only the start-up.
  EXPECT_GT(figures.killedInPhaseOne, 0u);
  EXPECT_GT(figures.killedInPhaseTwo, 0u);
  EXPECT_GT(figures.lastGeneration, 20u);
}

TEST(FilerCrash, DiskFullAtRandomMomentsLeavesWholeBatches) {
  const test_support::TempFolder folder("filer-disk-full");
  const storage_crash::CrashFigures figures =
      storage_crash::RunCrashRounds(folder.String(), 200, 20240306, 200000, true, nullptr);
  std::cout << "rounds " << figures.rounds << ", disk full before the kill " << figures.diskFullRounds
            << ", killed in phase one " << figures.killedInPhaseOne << ", in phase two " << figures.killedInPhaseTwo
            << ", .err files " << figures.emptyOrTornFiles << ", last generation " << figures.lastGeneration << "\n";
  EXPECT_EQ(figures.rounds, 200u);
  EXPECT_EQ(figures.failures, 0u) << figures.firstFailure;
  EXPECT_GT(figures.diskFullRounds, 50u);
  EXPECT_GT(figures.lastGeneration, 20u);
}

}  // namespace
