#pragma once
// The process's peak and present resident memory, for the tests that bound how much a run of hostile inputs
// may grow it.

#include <sys/resource.h>
#include <unistd.h>

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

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

// A size of another process's /proc/<pid>/status ("VmRSS", "VmHWM") in bytes; 0 when it cannot
// be read.
inline uint64_t ProcessStatusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace test_support
