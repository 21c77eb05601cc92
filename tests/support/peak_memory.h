#pragma once
// The process's peak and present resident memory, for the tests that bound how much a run of hostile inputs
// may grow it.

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace test_support {

// The largest resident set the process has had so far, in KiB.
inline long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The process's resident set now, in KiB; 0 when it cannot be read.
inline long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace test_support
