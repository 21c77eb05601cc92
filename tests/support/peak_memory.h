#pragma once
// The process's peak resident memory, for the tests that bound how much a run of hostile inputs
// may grow it.

#include <sys/resource.h>

namespace test_support {

// The largest resident set the process has had so far, in KiB.
inline long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace test_support
