// Figures of the running process that the process statistics sample: processor times from
// getrusage and resident memory from /proc/self/smaps_rollup. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

// Processor time the process has used, all its threads together, in 100-ns units.
struct ProcessTimes {
  int64_t kernel_100ns = 0;
  int64_t user_100ns = 0;
};

// Resident memory of the process in kB: all of it, and the part whose pages other processes
// map too.
struct ProcessMemory {
  uint64_t resident_kb = 0;
  uint64_t shared_kb = 0;
};

// The readings, behind an interface so that a test can make one of them fail.
class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  // False when the system refuses; `out` is then unchanged.
  virtual bool ReadTimes(ProcessTimes& out) = 0;
  virtual bool ReadMemory(ProcessMemory& out) = 0;
  // Open file descriptors of the process; false when they cannot be counted.
  virtual bool ReadDescriptorCount(uint32_t& out) = 0;
};

// The running process as the system reports it.
std::shared_ptr<ProcessInfo> SystemProcessInfo();

// Reads "Rss:", "Shared_Clean:" and "Shared_Dirty:" (kB) from the text of smaps_rollup; false
// when "Rss:" is missing.
bool ParseSmapsRollup(std::string_view text, ProcessMemory& out);

}  // namespace platform
