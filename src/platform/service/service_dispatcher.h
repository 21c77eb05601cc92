// The service dispatcher: the process side of the service manager. A process that the service
// manager started (its marker variable is set) hands its main thread to the dispatcher, which
// runs the service's main function on a thread of its own, turns SIGTERM into the stop control
// delivered to the registered handler on the dispatcher's thread, passes status reports on to
// the manager, and returns once the service has reported itself stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/service/service_types.h"
#include "platform/thread_launcher.h"

namespace platform::service {

// Arguments: the service name first, as the service manager gives them.
using ServiceMainFunction = std::function<void(const std::vector<std::string>& args)>;
using ServiceControlHandler = std::function<void(uint32_t control)>;

struct ServiceStatusHandle;

// Runs one service; blocks until it has reported the stopped state. False, with the calling
// thread's last error set, when the process was not started by a service manager (1063), when
// a dispatcher already runs, or when the main function ended without registering a handler
// (the registration's error). A stop that arrives before the service reports running waits
// until it does; a stop the service does not accept is dropped. `launch` starts the thread that
// runs the main function.
bool StartServiceCtrlDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain,
                                ThreadLauncher launch);

// Called by the main function: the handler that receives the controls. Null, with last error
// 1060, when no dispatcher runs that service.
ServiceStatusHandle* RegisterServiceCtrlHandler(const std::string& serviceName, ServiceControlHandler handler);

// Sends a status report; false (last error 6) when the handle's dispatcher has ended. Any thread.
bool SetServiceStatus(ServiceStatusHandle* handle, const ServiceStatus& status);

}  // namespace platform::service
