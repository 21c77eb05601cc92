/*
 * Builds the process-wide services in order of dependence and takes them down in reverse: the
 * debug log comes first because the usage-counter manager is constructed with it. Lower code
 * reaches the log and the counters through two registered providers, which hold weak references
 * and so add no owner.
 */
#include "foundation/environment/environment_common.h"

#include "foundation/crash/stack_trace_logger.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/environment/module_names.h"
#include "foundation/usage_counters/usage_counter_access.h"
#include "foundation/usage_counters/usage_counter_manager.h"

EnvironmentCommon::EnvironmentCommon(const wchar_t* appFolder) {
  _appFolder = appFolder != nullptr ? std::wstring(appFolder) : GetProgramFolder();
  _debugLog = CDebugLog::Create(nullptr, appFolder);
  _usageCounterManager = std::make_shared<cmn::UsageCounterManager>(_debugLog);
  _stackTraceLogger = std::make_shared<StackTraceLogger>();
  _stackTraceLogger->Install();
  // A weak reference: lower foundation code may ask for the log while this environment goes.
  SetEnvironmentDebugLogProvider(
      [log = std::weak_ptr<IDebugLog>(_debugLog)] { return log.lock(); });
  SetEnvironmentUsageCountersProvider(
      [counters = std::weak_ptr<cmn::IUsageCounterManager>(_usageCounterManager)] { return counters.lock(); });
}

std::shared_ptr<cmn::IUsageCounterManager> EnvironmentCommon::GetUsageCounterManager() {
  return _usageCounterManager;
}

void EnvironmentCommon::EndThreadsAtExit() { _usageCounterManager->StopStatistics(); }

EnvironmentCommon::~EnvironmentCommon() {
  // Unregistered before any member is reset, so that the teardown below no longer hands these
  // objects out through the lambdas of the constructor.
  SetEnvironmentDebugLogProvider(nullptr);
  SetEnvironmentUsageCountersProvider(nullptr);
  _stackTraceLogger.reset();
  // Drops this object's share alone: a caller that still holds a copy of the pointer keeps the
  // manager alive beyond this line.
  _usageCounterManager.reset();
  _debugLog.reset();
  _appFolder.clear();
}
