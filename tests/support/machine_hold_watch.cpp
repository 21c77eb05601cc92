/*
 * Runs one pinned thread per allowed CPU, which sleeps to a due time and records a hold when it
 * wakes too late. The threads share the list of holds under the mutex, and the stop flag ends
 * their loops.
 */
#include "support/machine_hold_watch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "foundation/threads/cpu_affinity.h"

namespace test_support {

MachineHoldWatch::MachineHoldWatch(std::chrono::milliseconds threshold) : _threshold(threshold) {
  for (const int cpu : os::AllowedCpus()) _threads.emplace_back([this, cpu] { Watch(cpu); });
}

MachineHoldWatch::~MachineHoldWatch() { Stop(); }

void MachineHoldWatch::Stop() {
  _stop = true;
  for (std::thread& thread : _threads) {
    if (thread.joinable()) thread.join();
  }
}

std::vector<MachineHoldWatch::Hold> MachineHoldWatch::Holds() const {
  std::lock_guard lock(_mutex);
  return _holds;
}

void MachineHoldWatch::Watch(int cpu) {
  os::PinCallingThreadToCpu(cpu);
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  // One refused thread clears the flag for the whole watch.
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) _realTime = false;
  constexpr auto kTick = std::chrono::milliseconds(1);
  auto due = std::chrono::steady_clock::now() + kTick;
  while (!_stop) {
    std::this_thread::sleep_until(due);
    const auto now = std::chrono::steady_clock::now();
    if (now - due > _threshold) {
      std::lock_guard lock(_mutex);
      _holds.push_back({due, now, cpu});
    }
    // Counting on from the late wake notes a hold once: due at 100 ms but run at 130, the next is
    // due at 131.
    due = std::max(due, now) + kTick;
  }
}

}  // namespace test_support
