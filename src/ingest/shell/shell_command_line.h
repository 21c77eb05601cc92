// The service shell's command line: options start with '-' or '/', their keys compare without
// regard to case, and everything else is handed on as further arguments.
#pragma once

#include <string>
#include <vector>

#include "ingest/shell/service_runner_interface.h"

enum class ShellMode { None = 0, Install = 1, Remove = 2, RunApp = 3, Service = 4 };

struct ShellCommandLine {
  ShellMode mode = ShellMode::None;
  bool help = false;
  bool verbose = false;
  bool error = false;  // a value option without its value
  std::vector<std::string> further;  // UTF-8
};

// Reads argv[1..argc-1]; "name", "login" and "pswd" set their fields of `info`.
ShellCommandLine ParseShellCommandLine(int argc, const wchar_t* const* argv, ServiceInfo& info);
