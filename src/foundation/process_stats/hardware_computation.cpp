/*
 * Turns successive readings of the process's times into load percentages, and single readings of
 * its memory and descriptors into plain figures. A load needs two readings, so the constructor
 * takes the first and each UpdateCpu leaves its own as the start of the next. The Log methods only
 * format what earlier updates stored.
 */
#include "foundation/process_stats/hardware_computation.h"

#include <unistd.h>

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"

namespace {

// Saturates instead of wrapping: 4294967296 kB would otherwise be cast to 0.
uint32_t ClampKb(uint64_t kb) { return kb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kb); }

}  // namespace

HardwareComputation::HardwareComputation(std::shared_ptr<platform::ProcessInfo> process)
    : process_(std::move(process)) {
  last_wall_ = GetWallTime100ns();
  process_->ReadTimes(last_times_);
}

uint32_t HardwareComputation::Update() {
  UpdateCpu();
  return UpdateMemory();
}

uint32_t HardwareComputation::UpdateCpu() {
  const int64_t now = GetWallTime100ns();
  // Preset to the previous times, so a read that leaves them untouched gives a load of 0.
  platform::ProcessTimes times = last_times_;
  process_->ReadTimes(times);
  double load = 0.0;
  // A wall clock that stood still or was set back gives a load of 0, which also avoids dividing by
  // zero; the sample still counts in the average.
  if (last_wall_ < now) {
    // Both sides are in 100-ns ticks: 1500000 user and 500000 kernel ticks over 10000000 wall
    // ticks give 0.2, stored below as 20 percent.
    load = static_cast<double>((times.user_100ns - last_times_.user_100ns) +
                               (times.kernel_100ns - last_times_.kernel_100ns)) /
           static_cast<double>(now - last_wall_);
  }
  last_wall_ = now;
  last_times_ = times;
  load *= 100.0;
  load_ = load;
  sum_ += load;
  min_ = std::min(min_, load);
  max_ = std::max(max_, load);
  ++samples_;
  avg_ = sum_ / samples_;
  return samples_;
}

// The previous wall clock and process times are kept, so the next sample still covers the time
// since the last one.
void HardwareComputation::ResetCpu() {
  samples_ = 0;
  sum_ = 0.0;
  min_ = kMinStart;
  max_ = kMaxStart;
}

uint32_t HardwareComputation::UpdateMemory() {
  platform::ProcessMemory memory;
  if (!process_->ReadMemory(memory)) return 0;
  total_kb_ = ClampKb(memory.resident_kb);
  // Capped at the total so that the unsigned subtraction below cannot wrap: total 100 and shared
  // 120 give shared 100 and private 0.
  shared_kb_ = std::min(ClampKb(memory.shared_kb), total_kb_);
  private_kb_ = total_kb_ - shared_kb_;
  return shared_kb_;
}

void HardwareComputation::UpdateHandles() {
  pid_ = std::to_string(::getpid());
  process_->ReadDescriptorCount(handles_);
}

std::wstring HardwareComputation::LogCpu() const {
  std::wostringstream out;
  out << L"STATISTICS: " << L"CPU";
  if (samples_ == 0) {
    out << L": NOT READY";
  } else {
    out << std::fixed << std::setprecision(1) << L": avg = " << avg_ << L" " << L"%" << L", min = " << min_
        << L" " << L"%" << L", max = " << max_ << L" " << L"%";
  }
  return out.str();
}

std::wstring HardwareComputation::LogMemory() const {
  std::wostringstream out;
  out << L"STATISTICS: Memory: " << L"total = " << total_kb_ << L" kB, " << L"shared = " << shared_kb_
      << L" kB, " << L"private = " << private_kb_ << L" kB";
  return out.str();
}

std::wstring HardwareComputation::LogHandles() const {
  std::wostringstream out;
  out << L"STATISTICS: PID " << Utf8ToWide(pid_) << L" Handles: " << handles_;
  return out.str();
}

std::shared_ptr<IHardwareComputation> MakeHardwareComputation(std::shared_ptr<platform::ProcessInfo> process) {
  return std::make_shared<HardwareComputation>(std::move(process));
}
