/*
 * Starts a program with posix_spawn, its standard output and error joined in one pipe, and
 * collects that output on a reader thread. The thread appends under the mutex and signals the
 * condition variable, on which WaitForOutput sleeps. Finish reaps the process, joins the thread
 * and keeps the exit code, so a second call returns the same result; the destructor calls it when
 * the test has not.
 */
#include "support/shell_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/service/service_records.h"
#include "support/wait_for.h"

extern char** environ;

namespace shell_test {
namespace fsys = std::filesystem;

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ShellFolder::ShellFolder() : _temp("shell", fsys::path(TREVANNA_SHELL_TEST_PROGRAM).parent_path()) {
  fsys::copy_file(TREVANNA_SHELL_TEST_PROGRAM, Program());
  fsys::create_directory(Records());
  fsys::create_directory(_path + "/logs");
  std::ofstream settings(_path + "/prog.log_settings.json", std::ios::binary);
  settings << "{\"LogFolderPath\":\"" << _path << "/logs\",\"LoggingLevel\":2}";
}

std::string ShellFolder::LogText() const {
  std::string text;
  std::error_code error;
  std::vector<std::string> files;
  // With the error code a missing log folder gives an empty range instead of an exception.
  for (const auto& entry : fsys::recursive_directory_iterator(_path + "/logs", error)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting by path makes the joined text repeatable.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) text += ReadFile(file);
  return text;
}

ShellProcess::ShellProcess(const ShellFolder& folder, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  // The program sees only what the test gives it of the variables the shell reads, and the
  // test's value of any variable it gives.
  std::vector<std::string> variables;
  // Names the test sets are dropped here, as a lookup usually finds the first of two equal entries
  // and the inherited value would win. For "PATH=/bin" the name compared is "PATH".
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("TREVANNA_SERVICE", 0) == 0 || text.rfind("TREVANNA_SYSTEMCTL", 0) == 0 ||
        text.rfind("SHELL_TEST_", 0) == 0 || text.rfind("NOTIFY_SOCKET", 0) == 0 ||
        env.count(text.substr(0, text.find('='))) != 0) {
      continue;
    }
    variables.push_back(text);
  }
  for (const auto& [name, value] : env) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings, so the vector must not change from here until the spawn.
  for (std::string& text : variables) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvText{folder.Program()};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);

  int ends[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copies made by dup2
  // below lose that flag and stay open as 1 and 2.
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.Path().c_str());
  if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) _pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While this end stayed open here, the reader would never see the end of the output. After a
  // failed spawn, closing it ends the reader at once.
  close(ends[1]);
  _reader = std::thread(&ShellProcess::ReadOutput, this, ends[0]);
}

ShellProcess::~ShellProcess() {
  if (!_finished) Finish(std::chrono::seconds(5));
}

void ShellProcess::ReadOutput(int fd) {
  char buffer[4096];
  for (;;) {
    // Read outside the lock, so that Output and WaitForOutput are not blocked while the program is
    // silent.
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> lock(_mutex);
    if (got <= 0) {
      // Wakes a waiter whose text can no longer come, so it need not sit out its timeout.
      _ended = true;
      _changed.notify_all();
      break;
    }
    _output.append(buffer, static_cast<size_t>(got));
    _changed.notify_all();
  }
  close(fd);
}

bool ShellProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(_mutex);
  // The wait also ends when the output does, so the text is looked for once more to tell the two
  // apart.
  return _changed.wait_for(lock, timeout, [&] { return _output.find(text) != std::string::npos || _ended; }) &&
         _output.find(text) != std::string::npos;
}

void ShellProcess::Signal(int signal) {
  // The pid is -1 when nothing was started, and kill would take that as every process it may
  // signal.
  if (_pid > 0) kill(_pid, signal);
}

std::string ShellProcess::Output() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _output;
}

Outcome ShellProcess::Finish(std::chrono::milliseconds timeout) {
  Outcome outcome;
  if (!_finished && _pid > 0) {
    int status = 0;
    // With WNOHANG waitpid returns 0 while the program runs; any other value ends the wait.
    if (!test_support::WaitFor([&] { return waitpid(_pid, &status, WNOHANG) != 0; }, timeout)) {
      kill(_pid, SIGKILL);
      // Reaps the killed program and fills the status, which gives 128 + 9 = 137 below.
      waitpid(_pid, &status, 0);
    }
    _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Joined before the output is taken, so that what the program wrote last is in it.
  if (_reader.joinable()) _reader.join();
  _finished = true;
  outcome.exitCode = _exitCode;
  outcome.output = Output();
  return outcome;
}

Outcome RunShell(const ShellFolder& folder, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  ShellProcess process(folder, args, env);
  return process.Finish();
}

bool WaitForServiceState(const ShellFolder& folder, const std::string& name, unsigned state,
                         std::chrono::milliseconds timeout) {
  const std::string path = platform::service::StatusRecordPath(folder.Records(), name);
  return test_support::WaitFor(
      [&] {
        platform::service::StatusRecord record;
        // Text that does not parse counts as not there yet, and the next poll reads the file
        // afresh.
        return platform::service::ParseStatusRecord(ReadFile(path), record) && record.status.currentState == state;
      },
      timeout);
}

}  // namespace shell_test
