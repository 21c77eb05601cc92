/*
 * Reads and sets CPU masks in fixed-size cpu_set_t values, which cover CPU numbers below
 * CPU_SETSIZE.
 */
#include "foundation/threads/cpu_affinity.h"

#include <pthread.h>
#include <sched.h>

namespace os {

std::vector<int> AllowedCpus() {
  std::vector<int> cpus;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

bool PinCallingThreadToCpu(int cpu) noexcept {
  // CPU_SET reports nothing for a number outside the set, so the range is tested first.
  if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

}  // namespace os
