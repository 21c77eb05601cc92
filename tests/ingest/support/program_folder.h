#pragma once
// A temporary application folder for the built trevanna program, run as a separate process:
// the folder holds a copy of the program named "trevanna", started through ShellProcess as the
// folder's "prog" (a link to that copy: the program finds itself by its resolved path, so its
// name and application folder are its own). The log settings put the debug log folder
// "trevanna.logs" into the application folder.

#include <chrono>
#include <filesystem>
#include <string>

#include "support/shell_process.h"

namespace shell_test {

class ProgramFolder {
 public:
  // `logStates`: the settings' "LogStates" array as JSON text (empty: none).
  explicit ProgramFolder(const std::string& logStates = "");

  const ShellFolder& Shell() const { return _folder; }
  std::filesystem::path Path() const { return _folder.Path(); }
  std::filesystem::path Storage() const { return Path() / "storage"; }
  std::filesystem::path RecordFile(const std::string& type) const { return Storage() / (type + "-" + type + ".json"); }

  // Everything the program's debug log files hold, joined in name order.
  std::string LogText() const;

 private:
  ShellFolder _folder;
};

// Polls every 10 ms until the file exists; false after the timeout.
bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout);

// Under the sanitizers a fault of the child shows in its output; an exit code of 1 alone would
// not tell it from the program's own failure.
void ExpectNoSanitizerReport(const Outcome& outcome);

}  // namespace shell_test
