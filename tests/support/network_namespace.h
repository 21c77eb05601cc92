#pragma once
// A thread inside a network namespace of its own, for tests that need other addresses than
// loopback's (broadcasts, adapters, a second host): the tasks it runs make their sockets and
// threads there, and the `ip` tool it starts sees that namespace. The namespace goes with the
// last thread and socket in it, so nothing of the machine's own network is touched and nothing
// is left behind. Making one needs the right to (root here); Error() says why it could not.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

// `ip` with the arguments in the calling thread's network namespace, its standard output
// discarded; true when it exits with 0.
inline bool RunIp(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("ip")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "ip", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class NamespaceThread {
 public:
  NamespaceThread() {
    std::promise<std::string> made;
    std::future<std::string> madeFuture = made.get_future();
    _thread = std::thread([this, &made] {
      _tid = static_cast<pid_t>(syscall(SYS_gettid));
      // A thread may take a network namespace of its own; threads it starts inherit it.
      if (unshare(CLONE_NEWNET) != 0) {
        _permitted = false;
        made.set_value("network namespaces are not permitted here");
        return;
      }
      made.set_value(RunIp({"link", "set", "lo", "up"}) ? "" : "the ip tool is missing or failed");
      Serve();
    });
    _error = madeFuture.get();
    if (!_error.empty()) _thread.join();
  }

  ~NamespaceThread() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stopping = true;
    }
    _changed.notify_all();
    if (_thread.joinable()) _thread.join();
  }

  NamespaceThread(const NamespaceThread&) = delete;
  NamespaceThread& operator=(const NamespaceThread&) = delete;

  // Empty when the namespace exists.
  const std::string& Error() const { return _error; }
  // False only where the machine denies namespaces (no root): the one reason a test may skip. A
  // missing ip tool is a failure, since scripts/install-deps.sh installs it.
  bool Permitted() const { return _permitted; }
  // The thread's id, which `ip ... netns <id>` takes for its namespace.
  pid_t Tid() const { return _tid; }

  // Runs `task` on the thread and returns what it returns (or rethrows what it throws).
  template <class Task>
  auto Run(Task task) -> decltype(task()) {
    std::packaged_task<decltype(task())()> job(std::move(task));
    auto result = job.get_future();
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _tasks.emplace_back([&job] { job(); });
    }
    _changed.notify_all();
    return result.get();
  }

  // `ip` with the arguments, inside the namespace; true when it exits with 0.
  bool Ip(std::initializer_list<std::string> args) {
    std::vector<std::string> copy(args);
    return Run([copy] { return RunIp(copy); });
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      _changed.wait(lock, [this] { return _stopping || !_tasks.empty(); });
      if (_tasks.empty()) return;
      std::function<void()> task = std::move(_tasks.front());
      _tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::thread _thread;
  pid_t _tid = 0;
  std::string _error;
  bool _permitted = true;
  std::mutex _mutex;
  std::condition_variable _changed;
  std::deque<std::function<void()>> _tasks;
  bool _stopping = false;
};

}  // namespace test_support
