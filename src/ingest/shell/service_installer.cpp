/*
 * Registers the program with the service manager, or stops and unregisters it, and tells the
 * operator and the debug log how it went. Installing gathers the program's path, names and folders
 * into one ServiceConfig and hands it over in a single CreateService call. Both functions return
 * false after one error message when a step they depend on fails; a service that does not stop is
 * still deleted.
 */
#include "ingest/shell/service_installer.h"

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/environment/module_names.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "foundation/time/sleep.h"
#include "ingest/shell/console_writer.h"
#include "ingest/shell/system_error_text.h"
#include "platform/service/service_manager.h"
#include "platform/win32_error.h"

namespace svc = platform::service;

namespace {

void Report(const std::shared_ptr<IDebugLog>& log, const std::wstring& text) {
  LogWrite(log, 0, text);
  ConsoleWriteLine(text);
}

// The format must take the code first (%08x) and its system text second (%ls).
void ReportError(const std::shared_ptr<IDebugLog>& log, const wchar_t* format, uint32_t code) {
  Report(log, FormatWString(format, code, SystemErrorText(code).c_str()));
}

std::vector<std::string> SplitNames(const std::wstring& names) {
  std::vector<std::string> result;
  std::wstring name;
  // The added blank ends the last name, and empty pieces are skipped: "a  b" gives "a" and "b",
  // and an empty text gives no names.
  for (wchar_t c : names + L' ') {
    if (c == L'\0' || c == L' ' || c == L'\t') {
      if (!name.empty()) result.push_back(WideToUtf8(name));
      name.clear();
    } else {
      name += c;
    }
  }
  return result;
}

}  // namespace

bool InstallService(const svc::ServiceSettings& settings, const std::wstring& serviceName,
                    const std::wstring& displayName, uint32_t startType, const std::wstring& dependencies,
                    const std::wstring& account, const std::wstring& /*password*/,
                    const std::shared_ptr<IDebugLog>& log) {
  svc::ServiceConfig config;
  config.programPath = GetModuleFileNamePartA(true, true);
  if (config.programPath.empty()) {
    // Read before another call can change the thread's last error. A code of 0 is reported as
    // file-not-found, so that the message does not show a success code for a failure.
    const uint32_t code = platform::GetLastError();
    ReportError(log, L"Can't install service: GetModuleFileName failed w/err 0x%08x (%ls)",
                code != 0 ? code : static_cast<uint32_t>(platform::kErrorFileNotFound));
    return false;
  }
  uint32_t code = 0;
  std::unique_ptr<svc::IServiceManager> manager = svc::OpenServiceManager(settings, true, code);
  if (!manager) {
    ReportError(log, L"Can't install service: OpenSCManager failed w/err 0x%08x (%ls)", code);
    return false;
  }
  config.name = WideToUtf8(serviceName);
  config.displayName = WideToUtf8(displayName);
  config.startType = startType;
  config.dependencies = SplitNames(dependencies);
  config.account = WideToUtf8(account);
  // The service writes its application folder (storage, settings) and its log folder.
  const size_t slash = config.programPath.find_last_of('/');
  // The folder is the path up to its last slash: "/opt/app/svc" gives "/opt/app". A program
  // directly under the root has its slash at 0, where the substring would be empty, so "/" is
  // used.
  config.writableFolders.push_back(slash == 0 ? std::string("/") : config.programPath.substr(0, slash));
  if (log && !log->GetLogFolder().empty()) config.writableFolders.push_back(WideToUtf8(log->GetLogFolder()));
  code = manager->CreateService(config);
  if (code != platform::kErrorSuccess) {
    ReportError(log, L"Can't install service: CreateService failed w/err 0x%08x (%ls)", code);
    return false;
  }
  Report(log, FormatWString(L"%ls is installed.", serviceName.c_str()));
  return true;
}

bool UninstallService(const svc::ServiceSettings& settings, const std::wstring& serviceName,
                      const std::shared_ptr<IDebugLog>& log) {
  uint32_t code = 0;
  std::unique_ptr<svc::IServiceManager> manager = svc::OpenServiceManager(settings, false, code);
  if (!manager) {
    ReportError(log, L"Can't uninstall service: OpenSCManager failed w/err 0x%08x (%ls)", code);
    return false;
  }
  const std::string name = WideToUtf8(serviceName);
  code = manager->OpenService(name);
  if (code != platform::kErrorSuccess) {
    ReportError(log, L"Can't open service: OpenService failed w/err 0x%08x (%ls)", code);
    return false;
  }
  svc::ServiceStatus status;
  // When the stop is refused, nothing is printed and the removal goes on at once.
  if (manager->StopService(name, status) == platform::kErrorSuccess) {
    ConsoleWriteLine(L"Stopping " + serviceName + L".");
    SleepMs(1000);
    // Each round prints a dot and waits a second, until the state leaves stop-pending or the query
    // fails. The state held then picks the text below, and the removal follows in either case.
    while (manager->QueryServiceStatus(name, status) == platform::kErrorSuccess &&
           status.currentState == svc::kStateStopPending) {
      ConsoleWrite(L".");
      SleepMs(1000);
    }
    const std::wstring text = FormatWString(
        status.currentState == svc::kStateStopped ? L"%ls is stopped." : L"%ls failed to stop.", serviceName.c_str());
    LogWrite(log, 0, text);
    ConsoleWrite(L"\n" + text + L"\n");
  }
  code = manager->DeleteService(name);
  if (code != platform::kErrorSuccess) {
    ReportError(log, L"Can't uninstall service: DeleteService failed w/err 0x%08x (%ls)", code);
    return false;
  }
  Report(log, FormatWString(L"%ls is removed.", serviceName.c_str()));
  return true;
}
