// Kills a process that writes storage batches at random moments, again and again, and checks
// after every kill that the storage folder loads with no record torn out of its batch.
// With --fill-disk 1 half the rounds fill the child's disk (a small file size limit) at a random
// moment before the kill.
//   storage_crash [--rounds N] [--folder PATH] [--seed S] [--max-delay-us U] [--fill-disk 0|1]

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "crash_harness.h"

int main(int argc, char** argv) {
  uint32_t rounds = 1000;
  uint64_t seed = 1;
  uint32_t maxDelayUs = 250000;
  bool fillDisk = false;
  std::string folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--rounds") {
      rounds = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (option == "--folder") {
      folder = value;
    } else if (option == "--seed") {
      seed = std::strtoull(value, nullptr, 10);
    } else if (option == "--fill-disk") {
      fillDisk = std::strtoul(value, nullptr, 10) != 0;
    } else if (option == "--max-delay-us") {
      maxDelayUs = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else {
      std::cerr << "unknown option " << option << "\n";
      return 2;
    }
  }
  if (folder.empty()) {
    folder = (std::filesystem::temp_directory_path() / ("storage-crash-" + std::to_string(seed))).string();
    std::filesystem::remove_all(folder);
  }
  std::cout << "folder " << folder << ", " << rounds << " rounds, seed " << seed << std::endl;
  const storage_crash::CrashFigures figures =
      storage_crash::RunCrashRounds(folder, rounds, seed, maxDelayUs, fillDisk, &std::cout);
  std::cout << "rounds " << figures.rounds << ", failures " << figures.failures
            << ", killed in phase one (rolled back) " << figures.killedInPhaseOne
            << ", killed in phase two (completed) " << figures.killedInPhaseTwo
            << ", .err files left by torn files " << figures.emptyOrTornFiles
            << ", disk full before the kill " << figures.diskFullRounds
            << ", last generation " << figures.lastGeneration << std::endl;
  if (figures.failures != 0) std::cout << "first failure: " << figures.firstFailure << std::endl;
  return figures.failures == 0 ? 0 : 1;
}
