#pragma once
// The storage filer's crash harness: a child process writes batches of related records through
// the filer without pause, the parent kills it with SIGKILL at a random moment, loads the folder
// and checks that every record holds its value from before or after the batch it was in (all
// records of one batch carry the same generation), then starts the child again. In the disk-full
// mode the parent first fills the child's disk at a random moment (a small RLIMIT_FSIZE set from
// outside, so that writes fail with EFBIG or come back short) and kills it a little later.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace storage_crash {

// What the rounds saw.
struct CrashFigures {
  uint32_t rounds = 0;
  uint32_t failures = 0;          // rounds whose check failed (the first message is kept)
  std::string firstFailure;
  uint32_t killedInPhaseOne = 0;  // the state file said "true": the batch was rolled back
  uint32_t killedInPhaseTwo = 0;  // the mirror differed from the storage folder: completed
  uint32_t emptyOrTornFiles = 0;  // ".err" files the loads left beside unusable files
  uint32_t diskFullRounds = 0;    // rounds whose child ran out of room before the kill
  uint64_t lastGeneration = 0;    // the generation loaded after the last round
};

// Runs `rounds` kill-and-check rounds in `folder` (made when missing). Kills come after a
// random delay of up to `maxDelayUs` microseconds. Progress lines go to `progress` when set.
CrashFigures RunCrashRounds(const std::string& folder, uint32_t rounds, uint64_t seed,
                            uint32_t maxDelayUs, bool fillDisk, std::ostream* progress);

// The child's work: load the folder, then write batch after batch until killed.
[[noreturn]] void RunWriterChild(const std::string& folder);

}  // namespace storage_crash
