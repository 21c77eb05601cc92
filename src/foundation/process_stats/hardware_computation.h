#pragma once
// The process statistics of this system: processor times from the process's resource usage
// against the wall clock, resident memory from the kernel's per-process summary.

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/process_stats/hardware_computation_interface.h"
#include "platform/process_info.h"

class HardwareComputation final : public IHardwareComputation {
 public:
  // Takes the first sample of the wall clock and the process times, so that the first UpdateCpu
  // measures from construction.
  explicit HardwareComputation(std::shared_ptr<platform::ProcessInfo> process);

  uint32_t Update() override;
  double GetCpuLoad() const override { return load_; }
  double GetCpuLoadMin() const override { return min_; }
  double GetCpuLoadAvg() const override { return avg_; }
  double GetCpuLoadMax() const override { return max_; }
  uint32_t GetMemoryTotal() const override { return total_kb_; }
  uint32_t GetMemoryShared() const override { return shared_kb_; }
  uint32_t GetMemoryPrivate() const override { return private_kb_; }
  std::wstring LogMemory() const override;
  uint32_t UpdateCpu() override;
  uint32_t UpdateMemory() override;
  void UpdateHandles() override;
  std::wstring LogCpu() const override;
  void ResetCpu() override;
  std::wstring LogHandles() const override;

 private:
  // The starting values of the minimum and maximum.
  static constexpr double kMinStart = DBL_MAX;
  static constexpr double kMaxStart = DBL_MIN;

  const std::shared_ptr<platform::ProcessInfo> process_;
  std::string pid_;
  uint32_t handles_ = 0;
  int64_t last_wall_ = 0;  // 100-ns ticks since 1970
  platform::ProcessTimes last_times_;
  double load_ = 0.0;
  double sum_ = 0.0;
  double min_ = kMinStart;
  double avg_ = 0.0;
  double max_ = kMaxStart;
  uint32_t samples_ = 0;
  uint32_t total_kb_ = 0;
  uint32_t shared_kb_ = 0;
  uint32_t private_kb_ = 0;
};

// A new process statistic of the running process (or of `process` when given).
std::shared_ptr<IHardwareComputation> MakeHardwareComputation(
    std::shared_ptr<platform::ProcessInfo> process = platform::SystemProcessInfo());
