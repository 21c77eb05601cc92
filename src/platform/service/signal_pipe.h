// Turns signals into bytes on a pipe: the handler only writes the signal number (one byte),
// which is safe in a signal handler, and an ordinary thread reads and acts on it. One pipe may
// be open in the process at a time; Open and Close from one controlling thread.
#pragma once

#include <csignal>
#include <vector>

namespace platform::service {

class SignalPipe {
 public:
  SignalPipe() = default;
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  ~SignalPipe() { Close(); }

  // Catches the signals (restarting interrupted system calls). False, with the calling
  // thread's last error set, when the pipe or a handler cannot be set up or another pipe is open.
  bool Open(const std::vector<int>& signals);
  // Restores the previous handlers and closes the pipe.
  void Close();

  // Waits for the next byte: a signal number, or 0 for Wake. -1 when the pipe is closed.
  int Wait();
  // Wakes a waiting thread with the byte 0. Safe from any thread.
  void Wake();

 private:
  struct Saved {
    int signal;
    struct sigaction action;
  };
  std::vector<Saved> _saved;
  int _read = -1;
  int _write = -1;
};

}  // namespace platform::service
