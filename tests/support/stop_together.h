#pragma once
// A hold of the machine as a virtual machine's host makes one, for the test of a judgement that
// sets such holds apart: this process and others are stopped together (SIGSTOP) for a while and
// then continued, by a child process that does nothing else.

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace test_support {

// Stops `others` and then this process for `length`, continues this process and then the
// others, and returns once this process runs again and the child has ended; false when the child
// could not be made or failed.
bool StopTogether(const std::vector<pid_t>& others, std::chrono::milliseconds length);

}  // namespace test_support
