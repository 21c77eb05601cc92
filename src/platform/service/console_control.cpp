/*
 * Turns process signals into console events on a dedicated thread. Install stores the handler and
 * opens the signal pipe before it launches the thread, so Deliver finds both ready. Remove wakes
 * the thread and joins it before closing the pipe, so the pipe is not closed under a waiting
 * thread.
 */
#include "platform/service/console_control.h"

#include <csignal>
#include <system_error>

#include "platform/win32_error.h"

namespace platform::service {

bool ConsoleEventOfSignal(int signal, uint32_t& event) {
  switch (signal) {
    case SIGINT: event = kCtrlCEvent; return true;
    case SIGQUIT: event = kCtrlBreakEvent; return true;
    case SIGHUP: event = kCtrlCloseEvent; return true;
    case SIGTERM: event = kCtrlShutdownEvent; return true;
    default: return false;
  }
}

bool ConsoleControl::Install(ConsoleCtrlHandler handler) {
  if (_thread.joinable()) {
    SetLastError(kErrorBusy);
    return false;
  }
  _handler = std::move(handler);
  if (!_pipe.Open({SIGINT, SIGQUIT, SIGHUP, SIGTERM})) return false;
  try {
    _thread = _launch("ConsoleCtrl", [this] { Deliver(); });
  } catch (const std::system_error& error) {
    _pipe.Close();
    SetLastErrorFromErrno(error.code().value());
    return false;
  }
  return true;
}

void ConsoleControl::Remove() {
  if (_thread.joinable()) {
    _pipe.Wake();
    // Must not be reached from the handler: that runs on this very thread, which cannot join
    // itself.
    _thread.join();
  }
  _pipe.Close();
}

void ConsoleControl::Deliver() {
  for (;;) {
    const int signal = _pipe.Wait();
    uint32_t event = 0;
    if (signal <= 0) return;  // woken to end, or the pipe is gone
    if (!ConsoleEventOfSignal(signal, event)) continue;
    if (!_handler || !_handler(event)) {
      // The default action has to be back in place before the raise, or the signal would be caught
      // again.
      std::signal(signal, SIG_DFL);
      std::raise(signal);
    }
  }
}

}  // namespace platform::service
