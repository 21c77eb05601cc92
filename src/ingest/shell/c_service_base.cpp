/*
 * Connects the service dispatcher, which calls plain functions, to one service object.
 * RunDispatcher publishes the object in g_service and passes on ServiceEntry, which registers
 * ControlCallback, keeps the status handle and enters HandleStart. Later controls go through
 * ControlCallback to a Handle method, which calls the matching overridable On method and reports
 * the outcome. An On method signals failure by throwing, with a uint32_t when it has an error code
 * to report. Status changes pass through ReportStatus, under _statusMutex.
 */
#include "ingest/shell/c_service_base.h"

#include <atomic>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "foundation/threads/thread_starter.h"
#include "platform/service/service_dispatcher.h"
#include "platform/win32_error.h"

namespace svc = platform::service;

namespace {

// The static callbacks receive no object pointer and find their service here, so a process can
// serve one service object at a time.
std::atomic<CServiceBase*> g_service{nullptr};
std::atomic<uint32_t> g_checkPoint{1};

const wchar_t* TypeWord(uint32_t type) {
  switch (type) {
    case svc::kEventSuccess: return L"Success";
    case svc::kEventError: return L"Error";
    case svc::kEventWarning: return L"Warning";
    case svc::kEventInformation: return L"Info";
    default: return nullptr;
  }
}

}  // namespace

CServiceBase::CServiceBase(std::shared_ptr<IDebugLog> log, const wchar_t* serviceName, bool canStop,
                           bool canShutdown, bool canPauseContinue)
    : _log(std::move(log)), _serviceName(serviceName != nullptr ? serviceName : L"") {
  // These bits are set once here and go out with each status report, as ReportStatus leaves them
  // untouched.
  if (canStop) _status.controlsAccepted |= svc::kAcceptStop;
  if (canShutdown) _status.controlsAccepted |= svc::kAcceptShutdown;
  if (canPauseContinue) _status.controlsAccepted |= svc::kAcceptPauseContinue;
}

CServiceBase::~CServiceBase() {
  // The exchange overwrites its expected value when it fails, so it needs a local copy of this. It
  // clears the pointer only while it still names this object; another service published since then
  // stays.
  CServiceBase* self = this;
  g_service.compare_exchange_strong(self, nullptr);
}

bool CServiceBase::RunDispatcher(CServiceBase& service) {
  // Must precede the dispatcher call, since ServiceEntry returns without starting anything when
  // the pointer is null.
  g_service.store(&service);
  return svc::StartServiceCtrlDispatcher(WideToUtf8(service._serviceName), &CServiceBase::ServiceEntry,
                                        &os::StartThread);
}

void CServiceBase::ServiceEntry(const std::vector<std::string>& args) {
  CServiceBase* service = g_service.load();
  if (service == nullptr) return;
  // Without a status handle nothing can be reported: the service does not start, and the
  // dispatcher returns the registration's error.
  svc::ServiceStatusHandle* handle =
      svc::RegisterServiceCtrlHandler(WideToUtf8(service->_serviceName), &CServiceBase::ControlCallback);
  if (handle == nullptr) return;
  {
    // The handle has to be stored before HandleStart, whose first step already reports a status
    // through it.
    std::lock_guard<std::mutex> lock(service->_statusMutex);
    service->_statusHandle = handle;
  }
  std::vector<std::wstring> wideArgs;
  for (const std::string& arg : args) wideArgs.push_back(Utf8ToWide(arg));
  service->HandleStart(wideArgs);
}

void CServiceBase::ControlCallback(uint32_t control) {
  CServiceBase* service = g_service.load();
  if (service == nullptr) return;
  switch (control) {
    case svc::kControlStop: service->HandleStop(); break;
    case svc::kControlPause: service->HandlePause(); break;
    case svc::kControlContinue: service->HandleContinue(); break;
    case svc::kControlShutdown: service->HandleShutdown(); break;
    default: break;
  }
}

void CServiceBase::OnStart(const std::vector<std::wstring>&) {}
void CServiceBase::OnStop() {}
void CServiceBase::OnPause() {}
void CServiceBase::OnContinue() {}
void CServiceBase::OnShutdown() {}

platform::service::ServiceStatus CServiceBase::GetStatus() const {
  std::lock_guard<std::mutex> lock(_statusMutex);
  return _status;
}

void CServiceBase::ReportStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint,
                                uint32_t serviceSpecificExitCode) {
  // Held across the call to SetServiceStatus as well, so reports from the control thread and a
  // work thread go out whole and in the order they were recorded.
  std::lock_guard<std::mutex> lock(_statusMutex);
  _status.currentState = state;
  // A nonzero service-specific code takes the place of exitCode. CService passes 0 and 1 when its
  // runner ends by itself: the Win32 code becomes kErrorServiceSpecificError and the specific code
  // 1.
  _status.win32ExitCode = serviceSpecificExitCode != 0 ? platform::kErrorServiceSpecificError : exitCode;
  _status.serviceSpecificExitCode = serviceSpecificExitCode;
  _status.waitHint = waitHint;
  // Running and stopped report 0; other states take the next number. The first start-pending
  // report carries 1, and a stop-pending report after it carries 2.
  _status.checkPoint =
      (state == svc::kStateRunning || state == svc::kStateStopped) ? 0 : g_checkPoint.fetch_add(1);
  svc::SetServiceStatus(_statusHandle, _status);
}

void CServiceBase::HandleStart(const std::vector<std::wstring>& args) {
  ReportStatus(svc::kStateStartPending);
  try {
    OnStart(args);
    ReportStatus(svc::kStateRunning);
  } catch (uint32_t code) {
    LogErrorCode(L"Service Start", code);
    ReportStatus(svc::kStateStopped, code);
  } catch (...) {
    WriteEventLogEntry(L"Service failed to start.", svc::kEventError);
    ReportStatus(svc::kStateStopped);
  }
}

void CServiceBase::HandleStop() {
  // Read before the pending report overwrites it, so that a failed stop can restore it: a paused
  // service whose OnStop throws is reported as paused again, not as running.
  const uint32_t original = GetStatus().currentState;
  ReportStatus(svc::kStateStopPending);
  try {
    OnStop();
    ReportStatus(svc::kStateStopped);
  } catch (uint32_t code) {
    LogErrorCode(L"Service Stop", code);
    ReportStatus(original);
  } catch (...) {
    WriteEventLogEntry(L"Service failed to stop.", svc::kEventError);
    ReportStatus(original);
  }
}

void CServiceBase::HandlePause() {
  ReportStatus(svc::kStatePausePending);
  try {
    OnPause();
    ReportStatus(svc::kStatePaused);
  } catch (uint32_t code) {
    LogErrorCode(L"Service Pause", code);
    // Goes back to running without reading the earlier state, unlike HandleStop; HandleContinue
    // goes back to paused in the same way.
    ReportStatus(svc::kStateRunning);
  } catch (...) {
    WriteEventLogEntry(L"Service failed to pause.", svc::kEventError);
    ReportStatus(svc::kStateRunning);
  }
}

void CServiceBase::HandleContinue() {
  ReportStatus(svc::kStateContinuePending);
  try {
    OnContinue();
    ReportStatus(svc::kStateRunning);
  } catch (uint32_t code) {
    LogErrorCode(L"Service Continue", code);
    ReportStatus(svc::kStatePaused);
  } catch (...) {
    WriteEventLogEntry(L"Service failed to resume.", svc::kEventError);
    ReportStatus(svc::kStatePaused);
  }
}

// Reports no pending state first, so when OnShutdown throws, the last reported status simply
// stands.
void CServiceBase::HandleShutdown() {
  try {
    OnShutdown();
    ReportStatus(svc::kStateStopped);
  } catch (uint32_t code) {
    LogErrorCode(L"Service Shutdown", code);
  } catch (...) {
    WriteEventLogEntry(L"Service failed to shut down.", svc::kEventError);
  }
}

void CServiceBase::LogErrorCode(const wchar_t* function, uint32_t code) {
  // Code 5 from OnStart gives "Service Start failed w/err 0x00000005". The text is cut to 259
  // characters before it is logged.
  std::wstring text = FormatWString(L"%ls failed w/err 0x%08x", function, code);
  if (text.size() > 259) text.resize(259);
  WriteEventLogEntry(text, svc::kEventError);
}

void CServiceBase::WriteEventLogEntry(const std::wstring& message, EventLogType type) {
  // The debug log is optional and is skipped when null; the event log entry is written either way.
  WriteDebugLogLine(message, type);
  svc::ReportEvent(WideToUtf8(_serviceName), type, WideToUtf8(message));
}

void CServiceBase::WriteDebugLogLine(const std::wstring& message, EventLogType type) {
  if (!_log) return;
  const wchar_t* word = TypeWord(type);
  // A type that TypeWord does not know gives null, and the message is then written without a
  // prefix.
  _log->Write(word != nullptr ? std::wstring(word) + L": " + message : message, 0);
}
