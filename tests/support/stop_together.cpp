/*
 * Freezes this process and others for a set time from a forked child, since a stopped process
 * cannot continue itself; the child's exit status tells the waiting parent whether every signal
 * was sent.
 */
#include "support/stop_together.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace test_support {

bool StopTogether(const std::vector<pid_t>& others, std::chrono::milliseconds length) {
  const pid_t self = getpid();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The child of a process with threads calls only what is safe after fork.
    bool sent = true;
    // A failed kill is only noted, so the SIGCONTs below are still sent.
    for (const pid_t pid : others) sent &= kill(pid, SIGSTOP) == 0;
    sent &= kill(self, SIGSTOP) == 0;
    timespec pause{static_cast<time_t>(length.count() / 1000), static_cast<long>(length.count() % 1000) * 1000000};
    // nanosleep puts the time left back into pause, so an interrupted wait resumes.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    sent &= kill(self, SIGCONT) == 0;
    for (const pid_t pid : others) sent &= kill(pid, SIGCONT) == 0;
    _exit(sent ? 0 : 1);
  }
  int status = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(child, &status, 0);
  } while (ended < 0 && errno == EINTR);
  return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace test_support
