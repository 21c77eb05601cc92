// Runs a helper program (systemctl) with an argument vector, never through a shell, and waits
// for it. Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform::service {

// Runs argv[0] (looked up in PATH when it holds no '/') with the arguments; standard input is
// /dev/null, standard error is inherited. With `output`, standard output is collected there,
// otherwise it is inherited. Returns the exit status, or -1 (the calling thread's last error
// set) when the program could not be run or ended by a signal.
int RunProgram(const std::vector<std::string>& argv, std::string* output);

}  // namespace platform::service
