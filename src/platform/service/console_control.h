// Console control events from signals, as a console program sees them: SIGINT is Ctrl-C,
// SIGQUIT Ctrl-Break, SIGHUP the console closing and SIGTERM the system shutting down. The
// handler runs on the control's own thread, never inside a signal handler.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "platform/service/signal_pipe.h"
#include "platform/thread_launcher.h"

namespace platform::service {

enum ConsoleEvent : uint32_t {
  kCtrlCEvent = 0,
  kCtrlBreakEvent = 1,
  kCtrlCloseEvent = 2,
  kCtrlLogoffEvent = 5,
  kCtrlShutdownEvent = 6,
};

// Returns true when it handled the event; for an event it does not handle the signal's
// default action follows (the process ends).
using ConsoleCtrlHandler = std::function<bool(uint32_t event)>;

class ConsoleControl {
 public:
  // `launch` starts the thread that delivers the events.
  explicit ConsoleControl(ThreadLauncher launch) : _launch(launch) {}
  ConsoleControl(const ConsoleControl&) = delete;
  ConsoleControl& operator=(const ConsoleControl&) = delete;
  ~ConsoleControl() { Remove(); }

  // Starts delivering events to the handler. False, with the calling thread's last error set,
  // when the signals cannot be caught or the thread cannot start.
  bool Install(ConsoleCtrlHandler handler);
  // Stops delivering events (waiting for a handler call in progress) and restores the signals.
  void Remove();

 private:
  void Deliver();

  ThreadLauncher _launch;
  ConsoleCtrlHandler _handler;
  SignalPipe _pipe;
  std::thread _thread;
};

// The console event a signal stands for; false for other signals.
bool ConsoleEventOfSignal(int signal, uint32_t& event);

}  // namespace platform::service
