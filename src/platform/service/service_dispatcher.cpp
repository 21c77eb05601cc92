/*
 * Runs one service at a time around a single global state block. The service's main function runs
 * on a launched thread and calls in to register its handler and report status; the caller's thread
 * loops, asking NextStep what to do and otherwise sleeping on the signal pipe. Status reports and
 * the end of the main function wake that pipe, so each change of state is looked at again. The
 * mutex guards the shared state, but handler calls and waits happen outside it.
 */
#include "platform/service/service_dispatcher.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/service/service_settings.h"
#include "platform/service/signal_pipe.h"
#include "platform/service/status_sink.h"
#include "platform/win32_error.h"

namespace platform::service {

// The process's one dispatcher; the handle given to the service points at it.
struct ServiceStatusHandle {
  std::mutex mutex;
  bool active = false;
  std::string name;
  std::unique_ptr<IStatusSink> sink;
  SignalPipe pipe;
  ServiceControlHandler handler;
  bool registered = false;
  // The error the dispatcher returns if the main function ends without any attempt to register.
  uint32_t registerError = kErrorServiceDoesNotExist;
  bool mainEnded = false;
  bool statusSet = false;
  ServiceStatus status;
};

namespace {

ServiceStatusHandle g_dispatcher;

// What the dispatcher's thread does next; decided under the lock.
enum class Step { Wait, DeliverStop, End };

// Decides from the shared state, with the end conditions first. A main function that registered
// may return early: the loop then goes on until a stopped status is reported. Example: SIGTERM
// during start sets pendingStop, and the step stays Wait; once the service reports running with
// stop accepted, the next call gives DeliverStop.
Step NextStep(bool& pendingStop, ServiceControlHandler& handler) {
  std::lock_guard<std::mutex> lock(g_dispatcher.mutex);
  if (g_dispatcher.statusSet && g_dispatcher.status.currentState == kStateStopped) return Step::End;
  if (g_dispatcher.mainEnded && !g_dispatcher.registered) return Step::End;
  if (!pendingStop || !g_dispatcher.registered || !g_dispatcher.statusSet) return Step::Wait;
  const uint32_t state = g_dispatcher.status.currentState;
  if (state != kStateRunning && state != kStatePaused) return Step::Wait;
  // Used up before the acceptance check, so a stop that is not accepted now is not delivered later
  // either.
  pendingStop = false;
  if ((g_dispatcher.status.controlsAccepted & kAcceptStop) == 0) return Step::Wait;
  // Copied out so that the caller can run it without the lock; a handler normally calls
  // SetServiceStatus, which takes the same mutex.
  handler = g_dispatcher.handler;
  return Step::DeliverStop;
}

}  // namespace

bool StartServiceCtrlDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain,
                                ThreadLauncher launch) {
  const char* marker = std::getenv(kServiceManagerMarker);
  std::unique_ptr<IStatusSink> sink = marker != nullptr ? MakeStatusSink(marker, serviceName) : nullptr;
  if (!sink) {
    SetLastError(kErrorServiceNotStartedByScm);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_dispatcher.mutex);
    if (g_dispatcher.active) {
      SetLastError(kErrorBusy);
      return false;
    }
    // Opened before the main thread starts, so a SIGTERM during the service's start is already
    // caught.
    if (!g_dispatcher.pipe.Open({SIGTERM})) return false;
    g_dispatcher.active = true;
    g_dispatcher.name = serviceName;
    g_dispatcher.sink = std::move(sink);
    // Clears what an earlier run left behind, since the block is global and outlives each
    // dispatcher.
    g_dispatcher.handler = nullptr;
    g_dispatcher.registered = false;
    g_dispatcher.registerError = kErrorServiceDoesNotExist;
    g_dispatcher.mainEnded = false;
    g_dispatcher.statusSet = false;
    g_dispatcher.status = ServiceStatus{};
  }
  std::thread mainThread;
  try {
    mainThread = launch("ServiceMain", [serviceMain = std::move(serviceMain), serviceName] {
      serviceMain({serviceName});
      std::lock_guard<std::mutex> lock(g_dispatcher.mutex);
      g_dispatcher.mainEnded = true;
      g_dispatcher.pipe.Wake();
    });
  } catch (const std::system_error& error) {
    std::lock_guard<std::mutex> lock(g_dispatcher.mutex);
    g_dispatcher.pipe.Close();
    g_dispatcher.sink.reset();
    g_dispatcher.active = false;
    SetLastErrorFromErrno(error.code().value());
    return false;
  }

  bool pendingStop = false;
  for (;;) {
    ServiceControlHandler handler;
    const Step step = NextStep(pendingStop, handler);
    if (step == Step::End) break;
    if (step == Step::DeliverStop) {
      handler(kControlStop);
      continue;
    }
    // Any other result just leads to another look at the state.
    const int received = g_dispatcher.pipe.Wait();
    if (received == SIGTERM) pendingStop = true;
  }
  // Joined before the lock is taken: the main thread needs the mutex to set mainEnded, so the
  // reverse order would deadlock.
  mainThread.join();

  std::lock_guard<std::mutex> lock(g_dispatcher.mutex);
  g_dispatcher.pipe.Close();
  g_dispatcher.sink.reset();
  g_dispatcher.handler = nullptr;
  g_dispatcher.active = false;
  if (!g_dispatcher.registered) {
    SetLastError(g_dispatcher.registerError);
    return false;
  }
  return true;
}

ServiceStatusHandle* RegisterServiceCtrlHandler(const std::string& serviceName, ServiceControlHandler handler) {
  std::lock_guard<std::mutex> lock(g_dispatcher.mutex);
  if (!g_dispatcher.active || g_dispatcher.name != serviceName || !handler) {
    g_dispatcher.registerError = kErrorServiceDoesNotExist;
    SetLastError(kErrorServiceDoesNotExist);
    return nullptr;
  }
  g_dispatcher.handler = std::move(handler);
  g_dispatcher.registered = true;
  return &g_dispatcher;
}

bool SetServiceStatus(ServiceStatusHandle* handle, const ServiceStatus& status) {
  if (handle == nullptr) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  std::lock_guard<std::mutex> lock(handle->mutex);
  if (!handle->active) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  handle->status = status;
  handle->statusSet = true;
  // Reported under the lock, so the sink cannot be reset meanwhile and reports from several
  // threads go out one by one.
  handle->sink->Report(status);
  handle->pipe.Wake();
  return true;
}

}  // namespace platform::service
