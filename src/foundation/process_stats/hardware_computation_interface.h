#pragma once
// Processor load and memory of the service process, sampled by the brain and turned into
// statistics lines. Used from one thread (the brain's); no locking.

#include <cstdint>
#include <string>

class IHardwareComputation {
 public:
  virtual ~IHardwareComputation() = default;

  // UpdateCpu, then UpdateMemory; returns the latter's result.
  virtual uint32_t Update() = 0;
  // Load in percent of one processor (two busy processors read 200): the last sample, and the
  // minimum, average and maximum since the last ResetCpu.
  virtual double GetCpuLoad() const = 0;
  virtual double GetCpuLoadMin() const = 0;
  virtual double GetCpuLoadAvg() const = 0;
  virtual double GetCpuLoadMax() const = 0;
  // Resident memory of the last successful memory sample, kB.
  virtual uint32_t GetMemoryTotal() const = 0;
  virtual uint32_t GetMemoryShared() const = 0;
  virtual uint32_t GetMemoryPrivate() const = 0;
  // "STATISTICS: Memory: total = <n> kB, shared = <n> kB, private = <n> kB".
  virtual std::wstring LogMemory() const = 0;
  // Takes a load sample over the time since the previous one; returns the number of samples.
  virtual uint32_t UpdateCpu() = 0;
  // Takes a memory sample; returns the shared kB, or 0 when the sample failed (the figures then
  // stay as they were).
  virtual uint32_t UpdateMemory() = 0;
  // Reads the process id and the number of open descriptors for LogHandles.
  virtual void UpdateHandles() = 0;
  // "STATISTICS: CPU: avg = <a> %, min = <m> %, max = <x> %", or "STATISTICS: CPU: NOT READY"
  // before the first sample.
  virtual std::wstring LogCpu() const = 0;
  // Clears the load figures; the current load and the average stay until the next sample.
  virtual void ResetCpu() = 0;
  // "STATISTICS: PID <pid> Handles: <count>".
  virtual std::wstring LogHandles() const = 0;
};
