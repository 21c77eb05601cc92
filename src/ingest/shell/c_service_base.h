// The service object that the service manager drives: start, stop, pause, continue and
// shut-down controls with their status reports, and the service's event-log entries (syslog
// and the debug log). RunDispatcher runs on the main thread; the start runs on the
// dispatcher's service thread and the controls on the dispatcher's control thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service/event_log.h"
#include "platform/service/service_types.h"

class IDebugLog;
namespace platform::service {
struct ServiceStatusHandle;
}

class CServiceBase {
 public:
  using EventLogType = platform::service::EventLogType;

  CServiceBase(std::shared_ptr<IDebugLog> log, const wchar_t* serviceName, bool canStop, bool canShutdown,
               bool canPauseContinue);
  CServiceBase(const CServiceBase&) = delete;
  CServiceBase& operator=(const CServiceBase&) = delete;
  virtual ~CServiceBase();

  // Makes the service the process's one service and runs the service dispatcher: returns true
  // once the service has stopped, false at once when the service manager did not start the
  // process (the thread's last error, platform::GetLastError, tells why).
  static bool RunDispatcher(CServiceBase& service);
  // Hands a control code to the process's service: 1 stop, 2 pause, 3 continue, 5 shut-down;
  // other codes are ignored. The dispatcher's control thread calls it.
  static void ControlCallback(uint32_t control);

  // One event-log entry and one debug-log line at level 0 ("<type word>: <message>").
  void WriteEventLogEntry(const std::wstring& message, EventLogType type);
  // "<function> failed w/err 0x<code>" (at most 259 characters) as an error entry.
  void LogErrorCode(const wchar_t* function, uint32_t code);

  const std::wstring& GetServiceName() const { return _serviceName; }
  // The status last reported.
  platform::service::ServiceStatus GetStatus() const;

 protected:
  virtual void OnStart(const std::vector<std::wstring>& args);
  virtual void OnStop();
  virtual void OnPause();
  virtual void OnContinue();
  virtual void OnShutdown();

  // Reports a state; the check point is 0 for running and stopped, otherwise the process's next
  // check-point number. A non-zero service-specific code reports the service-specific error.
  void ReportStatus(uint32_t state, uint32_t exitCode = 0, uint32_t waitHint = 0,
                    uint32_t serviceSpecificExitCode = 0);

 private:
  static void ServiceEntry(const std::vector<std::string>& args);
  void HandleStart(const std::vector<std::wstring>& args);
  void HandleStop();
  void HandlePause();
  void HandleContinue();
  void HandleShutdown();
  void WriteDebugLogLine(const std::wstring& message, EventLogType type);

  std::shared_ptr<IDebugLog> _log;
  std::wstring _serviceName;
  mutable std::mutex _statusMutex;
  platform::service::ServiceStatus _status;
  platform::service::ServiceStatusHandle* _statusHandle = nullptr;
};
