/*
 * Runs the service's work on a thread of its own, so that OnStart can return once the thread is
 * started. OnStop and the thread share _stopRequested, which tells a requested end from one where
 * the runner returned or threw by itself.
 */
#include "ingest/shell/c_service.h"

#include <exception>

#include "foundation/text/utf8.h"
#include "platform/win32_error.h"

namespace svc = platform::service;

CService::CService(std::shared_ptr<IDebugLog> log, std::shared_ptr<IServiceRunner> runner,
                   const wchar_t* serviceName, bool canStop, bool canShutdown, bool canPauseContinue)
    : CServiceBase(log, serviceName, canStop, canShutdown, canPauseContinue),
      _log(std::move(log)),
      _runner(std::move(runner)),
      _workThread([this] { return WorkThreadBody(); }) {
  _workThread.SetName("ServiceWork");
}

void CService::OnStart(const std::vector<std::wstring>&) {
  WriteEventLogEntry(L"SCM: Service START; enqueue job to start WORK thread ", svc::kEventInformation);
  _workThread.SetPriority(os::kPriorityNormal);
  if (!_workThread.Start(0)) {
    // HandleStart catches a uint32_t and reports it as the exit code. A last error of 0 would read
    // as success, so it is replaced by the out-of-memory code.
    const uint32_t code = platform::GetLastError();
    throw code != 0 ? code : static_cast<uint32_t>(platform::kErrorNotEnoughMemory);
  }
}

void CService::OnStop() {
  WriteEventLogEntry(L"SCM: Service STOP; raise request to stop WORK thread", svc::kEventInformation);
  // Set before the runner is told to stop: Run may return at once, and the thread would otherwise
  // report an unrequested end.
  _stopRequested.store(true);
  if (_runner) _runner->Stop(-1);
  _workThread.StopAndClose(1);
}

void CService::OnShutdown() {
  WriteEventLogEntry(L"SCM: System shutdown notification", svc::kEventInformation);
}

int32_t CService::WorkThreadBody() {
  WriteEventLogEntry(L"Service WORK thread started", svc::kEventInformation);
  std::wstring failure;
  if (_runner) {
    // Exceptions end here, so a failing runner still reaches the check below and its text goes
    // into the error entry.
    try {
      _runner->Run(true, {});
    } catch (const std::exception& error) {
      failure = L": " + Utf8ToWide(error.what());
    } catch (...) {
      failure = L": unknown exception";
    }
  }
  WriteEventLogEntry(L"Service WORK thread ended", svc::kEventInformation);
  if (!_stopRequested.load()) {
    // Nothing runs any more: say so instead of staying reported as running.
    WriteEventLogEntry(L"Service WORK thread ended without a stop request" + failure + L"; the service stops",
                       svc::kEventError);
    ReportStatus(svc::kStateStopped, 0, 0, kRunEndedExitCode);
  }
  return 0;
}
