// What the service shell runs: the runner interface through which the shell and the service
// host start and stop the service without knowing what it does, the description of the
// service, and the factory that makes a runner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IDebugLog;

// The service's description: its names and texts, the account it runs as and its start type.
struct ServiceInfo {
  std::wstring ServiceName;
  std::wstring DisplayText;
  std::wstring CompanyName;
  std::wstring Dependencies;  // service names, separated by blanks or NULs; empty: none
  std::wstring Account;
  std::wstring Password;
  std::wstring VersionText;
  uint32_t StartType = 0;  // 2 automatic, 3 on demand, 4 disabled
};

class IServiceRunner {
 public:
  virtual ~IServiceRunner() = default;
  // Runs the service until it is asked to stop; true when it ran and ended normally. Runs on
  // the main thread in application mode and on the service's WORK thread as a service.
  virtual bool Run(bool asService, const std::vector<std::string>& args) = 0;
  // Asks a running Run to end. Any thread, any time; it only raises a request.
  virtual void Stop(int32_t reason) = 0;
  virtual void GetServiceInfo(ServiceInfo& info) = 0;
  virtual std::shared_ptr<IDebugLog> GetDebugLog() = 0;
};

// Makes a runner that holds the process's debug log; null when it cannot.
using RunnerFactory = std::function<std::shared_ptr<IServiceRunner>(const std::shared_ptr<IDebugLog>& log)>;
