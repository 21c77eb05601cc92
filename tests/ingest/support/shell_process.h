// Runs copies of the shell test program: each test gets a folder of its own holding the
// program (so its service parameters file is its own), its debug log and a folder of service
// records, and starts the program with a chosen command line and environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace shell_test {

struct Outcome {
  int exitCode = -1;  // 128 + signal when the program was killed
  std::string output;
};

// A folder of its own beside the built program, in the build tree (the program runs from there).
class ShellFolder {
 public:
  ShellFolder();
  ShellFolder(const ShellFolder&) = delete;
  ShellFolder& operator=(const ShellFolder&) = delete;

  const std::string& Path() const { return _path; }
  std::string Program() const { return _path + "/prog"; }
  std::string Records() const { return _path + "/records"; }
  std::string ParamsFile() const { return _path + "/prog.service.json"; }
  // Everything the program's debug logs hold so far.
  std::string LogText() const;
  // The environment that makes the records folder the service manager.
  std::map<std::string, std::string> RecordsManager() const {
    return {{"TREVANNA_SERVICE_RECORDS", Records()}};
  }
  // The marker the records manager would set for the service it starts.
  std::map<std::string, std::string> StartedByRecordsManager() const {
    return {{"TREVANNA_SERVICE_MANAGER", "records:" + Records()}};
  }

 private:
  test_support::TempFolder _temp;
  std::string _path = _temp.String();
};

// One running copy of the program, its standard output collected.
class ShellProcess {
 public:
  ShellProcess(const ShellFolder& folder, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env);
  ~ShellProcess();
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  pid_t Pid() const { return _pid; }
  // True once the output holds the text (false after the timeout).
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void Signal(int signal);
  // Waits for the end (killing the program after the timeout).
  Outcome Finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::string Output();

 private:
  void ReadOutput(int fd);

  pid_t _pid = -1;
  std::thread _reader;
  std::mutex _mutex;
  std::condition_variable _changed;
  std::string _output;
  bool _ended = false;
  bool _finished = false;
  int _exitCode = -1;
};

// Runs the program to its end.
Outcome RunShell(const ShellFolder& folder, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});

// Waits until the records folder holds a status record of the service with that state.
bool WaitForServiceState(const ShellFolder& folder, const std::string& name, unsigned state,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

std::string ReadFile(const std::string& path);

}  // namespace shell_test
