/*
 * Spawns a child, drains its standard output when asked, then reaps it and turns its wait status
 * into a return value. Output is read to the end before the wait, because a child blocked on a
 * full pipe would never exit. Small holder structs release the descriptors and the spawn actions
 * on every return path.
 */
#include "platform/service/program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32_error.h"

extern char** environ;

namespace platform::service {
namespace {

// Closes the descriptors it holds when the call ends, whichever way.
struct Descriptors {
  int read = -1;
  int write = -1;
  ~Descriptors() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  // Set only after a successful init, so the destructor does not destroy actions that were never
  // initialised.
  bool made = false;
  ~SpawnActions() {
    if (made) posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty() || argv[0].empty()) {
    SetLastError(kErrorInvalidParameter);
    return -1;
  }
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlive the call; the array must end with a
  // null pointer.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  Descriptors pipeEnds;
  if (output != nullptr) {
    int ends[2];
    // Both ends close when the child executes; the copy that dup2 puts at descriptor 1 does not
    // carry the flag and stays open.
    if (pipe2(ends, O_CLOEXEC) != 0) {
      SetLastErrorFromErrno(errno);
      return -1;
    }
    pipeEnds.read = ends[0];
    pipeEnds.write = ends[1];
  }
  SpawnActions spawn;
  int err = posix_spawn_file_actions_init(&spawn.actions);
  if (err != 0) {
    SetLastErrorFromErrno(err);
    return -1;
  }
  spawn.made = true;
  err = posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  if (err == 0 && output != nullptr) err = posix_spawn_file_actions_adddup2(&spawn.actions, pipeEnds.write, 1);
  if (err != 0) {
    SetLastErrorFromErrno(err);
    return -1;
  }
  pid_t pid = 0;
  err = posix_spawnp(&pid, args[0], &spawn.actions, nullptr, args.data(), environ);
  if (err != 0) {
    SetLastErrorFromErrno(err);
    return -1;
  }
  if (output != nullptr) {
    // While this process holds a write end, the read below would never see end of file.
    close(pipeEnds.write);
    pipeEnds.write = -1;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(pipeEnds.read, buffer, sizeof(buffer));
      if (got > 0) {
        output->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      SetLastErrorFromErrno(errno);
      return -1;
    }
  }
  if (!WIFEXITED(status)) {
    SetLastError(kErrorProcessAborted);
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace platform::service
