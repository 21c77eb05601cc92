// The filer under SIGKILL: 200 rounds of a child process writing batches of related records,
// killed at a random moment, after which the folder must load with every batch whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "crash_harness.h"

namespace {

TEST(FilerCrash, EveryKillLeavesWholeBatches) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("filer-crash-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  const storage_crash::CrashFigures figures =
      storage_crash::RunCrashRounds(folder.string(), 200, 20240305, 200000, nullptr);
  std::filesystem::remove_all(folder);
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

}  // namespace
