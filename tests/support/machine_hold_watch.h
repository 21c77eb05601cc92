#pragma once
// Watches the CPUs this process may run on for holds: one thread pinned to each, at the highest
// real-time priority where the system grants it, wakes every millisecond and notes each time it
// woke more than a threshold late. A thread of that priority held so long means that everything
// on its CPU was held: the machine took the CPU away (a virtual machine's host, or the kernel).
// Where real-time priority is refused, the threads run at normal priority and note the holds of
// the scheduler too. A judgement of audio played in real time sets such spans apart.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace test_support {

class MachineHoldWatch {
 public:
  struct Hold {
    std::chrono::steady_clock::time_point begin;  // when the watch thread was due
    std::chrono::steady_clock::time_point end;    // when it ran
    int cpu = 0;
  };

  explicit MachineHoldWatch(std::chrono::milliseconds threshold);
  ~MachineHoldWatch();  // Stop
  MachineHoldWatch(const MachineHoldWatch&) = delete;
  MachineHoldWatch& operator=(const MachineHoldWatch&) = delete;

  // Ends the watch threads. Idempotent.
  void Stop();
  // The holds noted so far, in the order they ended.
  std::vector<Hold> Holds() const;
  // Whether every watch thread runs at real-time priority.
  bool RealTime() const { return _realTime; }
  std::chrono::milliseconds Threshold() const { return _threshold; }
  std::chrono::steady_clock::time_point Started() const { return _started; }

 private:
  void Watch(int cpu);

  const std::chrono::milliseconds _threshold;
  const std::chrono::steady_clock::time_point _started = std::chrono::steady_clock::now();
  std::atomic<bool> _stop{false};
  std::atomic<bool> _realTime{true};
  mutable std::mutex _mutex;
  std::vector<Hold> _holds;
  std::vector<std::thread> _threads;
};

}  // namespace test_support
