// The service manager's vocabulary as the service host speaks it: states, controls, the status
// record and the description of an installed service. Plain values, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::service {

enum ServiceState : uint32_t {
  kStateStopped = 1,
  kStateStartPending = 2,
  kStateStopPending = 3,
  kStateRunning = 4,
  kStateContinuePending = 5,
  kStatePausePending = 6,
  kStatePaused = 7,
};

enum ServiceControl : uint32_t {
  kControlStop = 1,
  kControlPause = 2,
  kControlContinue = 3,
  kControlInterrogate = 4,
  kControlShutdown = 5,
};

// Bits of ServiceStatus::controlsAccepted.
enum ServiceAccept : uint32_t {
  kAcceptStop = 1,
  kAcceptPauseContinue = 2,
  kAcceptShutdown = 4,
};

enum ServiceStartType : uint32_t {
  kStartAuto = 2,
  kStartDemand = 3,
  kStartDisabled = 4,
};

inline constexpr uint32_t kServiceTypeOwnProcess = 16;

struct ServiceStatus {
  uint32_t serviceType = kServiceTypeOwnProcess;
  uint32_t currentState = kStateStartPending;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
};

// What an installation records. Texts are UTF-8. There is no password: the service manager
// runs services as system users that need none.
struct ServiceConfig {
  std::string name;
  std::string displayName;
  std::string programPath;  // absolute; the service runs it without arguments
  uint32_t startType = kStartDemand;
  std::vector<std::string> dependencies;  // names of services this one needs
  std::string account;
  // Absolute folders the service writes (its application folder, its log folder); the rest of
  // the system is read-only to it. A folder missing when the service starts is skipped.
  std::vector<std::string> writableFolders;
};

}  // namespace platform::service
