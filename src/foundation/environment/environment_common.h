#pragma once
// The process environment's implementation. Construction makes the debug log (reading its
// settings file and starting its writer thread), the usage-counter manager (starting its
// statistics thread) and the stack-trace logger, installs the crash handlers and registers the
// debug log as the process debug log (debug_log_access.h). The getters take no lock.

#include <memory>
#include <string>

#include "foundation/environment/environment.h"

namespace cmn {
class UsageCounterManager;
}

class EnvironmentCommon final : public IEnvironment {
 public:
  // appFolder: null for the folder of the executable.
  explicit EnvironmentCommon(const wchar_t* appFolder);
  ~EnvironmentCommon() override;
  EnvironmentCommon(const EnvironmentCommon&) = delete;
  EnvironmentCommon& operator=(const EnvironmentCommon&) = delete;

  std::shared_ptr<IDebugLog> GetDebugLog() override { return _debugLog; }
  std::shared_ptr<IStackTraceLogger> GetStackTraceLogger() override { return _stackTraceLogger; }
  std::shared_ptr<cmn::IUsageCounterManager> GetUsageCounterManager() override;
  const std::wstring& GetAppFolder() const override { return _appFolder; }

  // Ends the threads of its own that read static objects (the clock among them), for a process
  // that exits with the environment still alive; what they serve goes on working without them.
  void EndThreadsAtExit();

 private:
  std::shared_ptr<IDebugLog> _debugLog;
  std::shared_ptr<IStackTraceLogger> _stackTraceLogger;
  std::shared_ptr<cmn::UsageCounterManager> _usageCounterManager;
  std::wstring _appFolder;
};
