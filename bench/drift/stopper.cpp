// Stops the program of one run for a while at a steady beat, as a host that takes the whole
// process away would: it finds the program that runs as ./trevanna in APP_FOLDER, then every
// EVERY_S seconds sends it SIGSTOP, waits STOP_MS and sends SIGCONT. At SIGINT or SIGTERM it lets
// the program go on if it holds it and writes what it did as JSON to standard output, in the form
// of the hold watch's output: {"stop_ms": N, "every_s": M, "real_time": true|false, "stops":
// [{"from_s": T, "to_s": T}, ...]}, times in seconds since 1970, each stop from just after SIGSTOP
// to just after SIGCONT.
//   drift_stopper APP_FOLDER STOP_MS EVERY_S   (STOP_MS 1..10000, EVERY_S 1..3600, and more than STOP_MS)

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kLookEvery = std::chrono::milliseconds(100);  // while the program has not started

struct Stop {
  double from = 0;
  double to = 0;
};

double EpochSeconds() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Whether `pid` is the program of `folder`: its executable is the folder's trevanna and it runs
// there. Several runs may go on at once, each in a folder of its own with its own copy of the program.
bool IsTheProgram(pid_t pid, const stdfs::path& folder) {
  const stdfs::path process = "/proc/" + std::to_string(pid);
  std::error_code error;
  const stdfs::path executable = stdfs::read_symlink(process / "exe", error);
  if (error || executable != folder / "trevanna") return false;
  const stdfs::path cwd = stdfs::read_symlink(process / "cwd", error);
  return !error && cwd == folder;
}

std::optional<pid_t> FindProgram(const stdfs::path& folder) {
  std::error_code error;
  for (const auto& entry : stdfs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '\0' || pid <= 0) continue;
    if (IsTheProgram(static_cast<pid_t>(pid), folder)) return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

// Waits until `until` unless one of `signals` comes first; true when it came.
bool SignalBefore(const sigset_t& signals, Clock::time_point until) {
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
    if (sigtimedwait(&signals, nullptr, &timeout) > 0) return true;
    if (errno != EAGAIN && errno != EINTR) return false;
  }
}

bool ParseInt(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  long stopMs = 0, everySeconds = 0;
  std::error_code error;
  const stdfs::path folder = argc == 4 ? stdfs::canonical(argv[1], error) : stdfs::path();
  if (argc != 4 || error || !ParseInt(argv[2], 1, 10000, stopMs) || !ParseInt(argv[3], 1, 3600, everySeconds) ||
      everySeconds * 1000 <= stopMs) {
    std::fprintf(stderr, "usage: drift_stopper APP_FOLDER STOP_MS EVERY_S   (an existing folder; STOP_MS 1..10000, "
                         "EVERY_S 1..3600 and longer than STOP_MS)\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // At the highest real-time priority the stops last what they should to a fraction of a millisecond.
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  const bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;

  std::vector<Stop> stops;
  int status = 0;
  std::optional<pid_t> program;
  while (!program) {
    program = FindProgram(folder);
    if (!program && SignalBefore(signals, Clock::now() + kLookEvery)) break;
  }
  if (program) {
    std::fprintf(stderr, "drift_stopper: stops process %d for %ld ms every %ld s\n", static_cast<int>(*program), stopMs, everySeconds);
    bool signalled = false;
    for (auto due = Clock::now() + std::chrono::seconds(everySeconds); !signalled; due += std::chrono::seconds(everySeconds)) {
      if (SignalBefore(signals, due)) break;
      // Ended, and its number perhaps another process's by now.
      if (!IsTheProgram(*program, folder)) break;
      if (kill(*program, SIGSTOP) != 0) break;
      const auto stopped = Clock::now();
      Stop stop{EpochSeconds(), 0};
      signalled = SignalBefore(signals, stopped + std::chrono::milliseconds(stopMs));
      const int continueError = kill(*program, SIGCONT) == 0 ? 0 : errno;
      stop.to = EpochSeconds();
      stops.push_back(stop);
      if (continueError != 0) {
        // Only SIGKILL ends a stopped process, and then there is nothing to let go on.
        if (continueError == ESRCH) break;
        std::fprintf(stderr, "drift_stopper: SIGCONT to process %d failed: %s\n", static_cast<int>(*program),
                     std::generic_category().message(continueError).c_str());
        status = 1;
        break;
      }
    }
  } else {
    std::fprintf(stderr, "drift_stopper: no program ran in %s\n", folder.c_str());
  }
  std::printf("{\"stop_ms\": %ld, \"every_s\": %ld, \"real_time\": %s, \"stops\": [", stopMs, everySeconds, realTime ? "true" : "false");
  const char* separator = "";
  for (const Stop& stop : stops) {
    std::printf("%s\n  {\"from_s\": %.6f, \"to_s\": %.6f}", separator, stop.from, stop.to);
    separator = ",";
  }
  std::printf("]}\n");
  return std::fflush(stdout) == 0 ? status : 1;
}
