/*
 * Carries signals from a handler to an ordinary thread through a pipe. Open publishes the write
 * end in a process-wide variable and installs the handler; Wait then reads one byte per signal,
 * and Wake sends a 0 byte the same way. Close undoes both steps, handlers first.
 */
#include "platform/service/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/win32_error.h"

namespace platform::service {
namespace {

std::atomic<int> g_writeEnd{-1};

// Restores errno because the interrupted code may be about to read it.
void OnSignal(int signal) {
  const int savedErrno = errno;
  const int fd = g_writeEnd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: the reader has plenty of earlier ones to act on.
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

bool SignalPipe::Open(const std::vector<int>& signals) {
  if (_read >= 0 || g_writeEnd.load() >= 0) {
    SetLastError(kErrorBusy);
    return false;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // The reader blocks; only the handler's end must never block.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) & ~O_NONBLOCK);
  _read = ends[0];
  _write = ends[1];
  // Published before the first handler is installed, so that an early signal already finds the
  // pipe.
  g_writeEnd.store(_write);
  for (int signal : signals) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    Saved saved{signal, {}};
    if (sigaction(signal, &action, &saved.action) != 0) {
      // Kept because Close makes system calls that may change errno.
      const int err = errno;
      Close();
      SetLastErrorFromErrno(err);
      return false;
    }
    _saved.push_back(saved);
  }
  return true;
}

void SignalPipe::Close() {
  // Reverse order matters when a signal is listed twice: the second entry saved our own handler,
  // the first the original, which must be restored last.
  for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) sigaction(it->signal, &it->action, nullptr);
  _saved.clear();
  if (_write >= 0) {
    g_writeEnd.store(-1);
    close(_write);
    _write = -1;
  }
  if (_read >= 0) {
    close(_read);
    _read = -1;
  }
}

int SignalPipe::Wait() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = read(_read, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

void SignalPipe::Wake() {
  const unsigned char byte = 0;
  [[maybe_unused]] const ssize_t ignored = write(_write, &byte, 1);
}

}  // namespace platform::service
