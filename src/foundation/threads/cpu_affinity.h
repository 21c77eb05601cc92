// Where threads may run: the CPUs this process is allowed, and pinning the calling thread to one
// of them, for the tools that place threads on purpose (a watch per CPU, a sender and a reader
// on one CPU or on two).
#pragma once

#include <vector>

namespace os {

// The CPUs the process may run on, in ascending order; empty when the system does not say.
std::vector<int> AllowedCpus();

// Restricts the calling thread to `cpu`; false when the system refuses.
bool PinCallingThreadToCpu(int cpu) noexcept;

}  // namespace os
