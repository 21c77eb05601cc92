// The service as the service manager runs it: starting it starts the WORK thread, which runs
// the runner (IServiceRunner::Run(true, ...)); stopping it asks the runner to stop and waits
// for the WORK thread. When Run ends without being asked, the service reports itself stopped
// with a service-specific error.
#pragma once

#include <atomic>
#include <memory>

#include "foundation/threads/my_thread.h"
#include "ingest/shell/c_service_base.h"
#include "ingest/shell/service_runner_interface.h"

class CService final : public CServiceBase {
 public:
  // The service-specific exit code reported when Run ends by itself.
  static constexpr uint32_t kRunEndedExitCode = 1;

  CService(std::shared_ptr<IDebugLog> log, std::shared_ptr<IServiceRunner> runner, const wchar_t* serviceName,
           bool canStop, bool canShutdown, bool canPauseContinue);
  ~CService() override = default;

 protected:
  void OnStart(const std::vector<std::wstring>& args) override;
  // On the control thread; blocks until the WORK thread has ended.
  void OnStop() override;
  void OnShutdown() override;

 private:
  int32_t WorkThreadBody();

  std::shared_ptr<IDebugLog> _log;
  std::shared_ptr<IServiceRunner> _runner;
  std::atomic<bool> _stopRequested{false};
  // Declared last: destroyed (and so stopped) before the runner and the log are released.
  os::MyThreadCb _workThread;
};
