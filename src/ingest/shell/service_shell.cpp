/*
 * Turns the command line into one action: install, remove, run in the console or run under the
 * service dispatcher. The service's description is built in layers, first the runner's own values,
 * then the parameters file, then the command-line options, and the chosen action uses the result.
 * The runner is held both by a local pointer and by a process-wide one, through which the console
 * control thread asks it to stop. Each path that made a runner drops both references before it
 * returns, while the debug log is still held by the caller.
 */
#include "ingest/shell/service_shell.h"

#include <mutex>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/environment/environment.h"
#include "foundation/text/format.h"
#include "foundation/threads/thread_starter.h"
#include "ingest/shell/c_service.h"
#include "ingest/shell/console_writer.h"
#include "ingest/shell/log_to_console_sniffer.h"
#include "ingest/shell/service_installer.h"
#include "ingest/shell/service_params.h"
#include "ingest/shell/shell_command_line.h"
#include "ingest/shell/system_error_text.h"
#include "platform/service/console_control.h"
#include "platform/win32_error.h"

namespace svc = platform::service;

namespace {

// The runner the shell made; the console control thread reads it.
std::mutex g_runnerMutex;
// Guarded by g_runnerMutex; null before a runner is made and after ReleaseRunner.
std::shared_ptr<IServiceRunner> g_currentRunner;

void SetCurrentRunner(std::shared_ptr<IServiceRunner> runner) {
  std::lock_guard<std::mutex> lock(g_runnerMutex);
  g_currentRunner = std::move(runner);
}

// Returns a copy of the pointer, so the runner stays alive for the caller even if the main thread
// releases it meanwhile, and the mutex is not held while the runner is called.
std::shared_ptr<IServiceRunner> GetCurrentRunner() {
  std::lock_guard<std::mutex> lock(g_runnerMutex);
  return g_currentRunner;
}

// Drops both the local and the process-wide reference to the runner.
void ReleaseRunner(std::shared_ptr<IServiceRunner>& runner) {
  SetCurrentRunner(nullptr);
  runner.reset();
}

void ConsoleAndLog(const std::shared_ptr<IDebugLog>& log, const wchar_t* text) {
  ConsoleWriteLine(text);
  LogWriteCStr(log, 0, text);
}

// Attaches the console sniffer for its lifetime; lines still on their way when it ends are
// given a moment to reach the console.
class SnifferAttachment {
 public:
  // A null sniffer makes the whole object idle: _log stays null, and the destructor then returns
  // without touching either pointer.
  SnifferAttachment(const std::shared_ptr<IDebugLog>& log, LogToConsoleSniffer* sniffer)
      : _log(sniffer != nullptr ? log : nullptr), _sniffer(sniffer) {
    if (_log) _log->SetSniffer(sniffer);
  }
  ~SnifferAttachment() {
    if (!_log) return;
    // The wait comes before the detaching, because a line written after SetSniffer(nullptr) would
    // no longer reach the console. It ends after 50 ms without a line and takes about a second at
    // most.
    _sniffer->WaitUntilQuiet(50, 1000);
    _log->SetSniffer(nullptr);
  }
  SnifferAttachment(const SnifferAttachment&) = delete;
  SnifferAttachment& operator=(const SnifferAttachment&) = delete;

 private:
  std::shared_ptr<IDebugLog> _log;
  LogToConsoleSniffer* _sniffer;
};

// The part after the last slash or backslash: "/opt/app/svc" gives "svc", and a name without a
// separator is returned whole. Without a usable argv[0] a fixed name stands in for it.
std::wstring ProgramName(int argc, const wchar_t* const* argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return L"service.exe";
  const std::wstring path = argv[0];
  const size_t separator = path.find_last_of(L"/\\");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

int RunApplication(const std::shared_ptr<IDebugLog>& log, std::shared_ptr<IServiceRunner>& runner,
                   const ServiceInfo& info, const std::vector<std::string>& args) {
  PrintBanner(info);
  svc::ConsoleControl control(&os::StartThread);
  // Installed before Run, so that a Ctrl-C during the runner's start already reaches its Stop.
  if (!control.Install(&ConsoleCtrlHandler)) {
    ConsoleWriteLine(L"Cannot setup Ctrl/C and Ctrl/Break handling");
    ReleaseRunner(runner);
    return 1;
  }
  ConsoleWrite(L"Running service as application (press Ctrl/C or Ctrl/Break to exit)\n\n");
  LogWriteCStr(log, 0, L"Running service as application by commandline");
  const bool ran = runner->Run(false, args);
  // The handler is removed before the runner is released, so that console events are no longer
  // routed here once the runner is gone.
  control.Remove();
  ReleaseRunner(runner);
  // A run that failed is not reported as success.
  return ran ? 0 : 1;
}

int RunAsService(const std::shared_ptr<IDebugLog>& log, std::shared_ptr<IServiceRunner>& runner,
                 const ServiceInfo& info) {
  auto service = std::make_unique<CService>(log, runner, info.ServiceName.c_str(), true, false, false);
  if (CServiceBase::RunDispatcher(*service)) {
    // Taken from the last reported status while the service object still exists; it decides the
    // exit code after the object is destroyed.
    const bool failed = service->GetStatus().win32ExitCode != platform::kErrorSuccess;
    ReleaseRunner(runner);
    service.reset();
    return failed ? 1 : 0;
  }
  // Read first, because the printing and logging below may change the thread's last error.
  const uint32_t code = platform::GetLastError();
  PrintBanner(info);
  const std::wstring text =
      FormatWString(L"\nService failed to run: err 0x%08x (%ls)", code, SystemErrorText(code).c_str());
  LogWrite(log, 0, text);
  ConsoleWriteLine(text);
  ConsoleWrite(L"(perhaps you run this .exe from command window prompt, try to run with -runapp)");
  ReleaseRunner(runner);
  return 1;
}

}  // namespace

int ServiceShellMain(int argc, const wchar_t* const* argv, const RunnerFactory& factory) {
  std::shared_ptr<IDebugLog> log;
  try {
    // The environment user lives only inside the try block, so it has ended before
    // ReleaseEnvironment is called. If getting the environment throws, the log stays null and
    // RunServiceShell reports that and returns 1.
    EnvironmentUser user;
    log = GetEnvironment(&user)->GetDebugLog();
  } catch (...) {
    log.reset();
  }
  const int code = RunServiceShell(log, argc, argv, factory, svc::ServiceSettings::FromEnvironment());
  // The last reference held here goes before the environment is released.
  log.reset();
  ReleaseEnvironment();
  return code;
}

int RunServiceShell(const std::shared_ptr<IDebugLog>& log, int argc, const wchar_t* const* argv,
                    const RunnerFactory& factory, const svc::ServiceSettings& settings) {
  const std::wstring programName = ProgramName(argc, argv);
  if (!log) {
    ConsoleWriteLine(L"Fatal error -- cannot create debug log");
    return 1;
  }
  // A log settings file that could not be used: the log wrote its line at its start, and the
  // operator who started the program sees it as well.
  const std::wstring settingsNotice = log->GetSettingsFileNotice();
  if (!settingsNotice.empty()) ConsoleWriteLine(settingsNotice);
  // An empty std::function would throw when called, so it is treated like a factory that returns
  // null.
  std::shared_ptr<IServiceRunner> runner = factory ? factory(log) : nullptr;
  SetCurrentRunner(runner);
  if (!runner) {
    ConsoleAndLog(log, L"Cannot create service runner object");
    return 1;
  }

  ServiceInfo info;
  runner->GetServiceInfo(info);
  // The order matters: the file may replace the runner's service name, and a "name" option parsed
  // next replaces either. A later "-remove" without a name thus finds the service that was
  // installed under another one.
  ReadServiceParams(info);
  ShellCommandLine line = ParseShellCommandLine(argc, argv, info);
  // Further arguments are accepted only with an explicit runapp, as the default mode is chosen
  // further down: "-runapp x" hands x to the runner, while "-verbose x" and "-help x" are invalid.
  if (line.error || (!line.further.empty() && line.mode != ShellMode::RunApp)) {
    ConsoleAndLog(log, L"Argument(s) invalid");
    ReleaseRunner(runner);
    return 1;
  }
  if (line.help) {
    PrintUsage(programName, info);
    ReleaseRunner(runner);
    return 0;
  }
  // Verbose output needs a console, so "-verbose" alone means application mode; no option at all
  // means a start by the service manager.
  if (line.mode == ShellMode::None) line.mode = line.verbose ? ShellMode::RunApp : ShellMode::Service;

  log->WriteAlways(L"Starting...");
  LogToConsoleSniffer sniffer;
  // Declared after the sniffer and therefore destroyed before it, so the log is detached while the
  // sniffer still exists. The switch returns from inside this scope, so the detaching follows the
  // whole run.
  SnifferAttachment attachment(log, line.verbose && line.mode == ShellMode::RunApp ? &sniffer : nullptr);

  switch (line.mode) {
    case ShellMode::Install: {
      ConsoleAndLog(log, L"Commandline request to install service");
      // The service name is part of the display name, which keeps installations under different
      // names apart: "Ingest" and "svc2" give "Ingest. svc2".
      const std::wstring displayName = info.DisplayText + L". " + info.ServiceName;
      const bool installed = InstallService(settings, info.ServiceName, displayName, info.StartType,
                                            info.Dependencies, info.Account, info.Password, log);
      // Written only after a successful installation, so a failed one leaves the name that later
      // starts read unchanged.
      if (installed) WriteServiceParams(info);
      ReleaseRunner(runner);
      return installed ? 0 : 1;
    }
    case ShellMode::Remove:
      ConsoleAndLog(log, L"Commandline request to uninstall service");
      // The file stays when the removal fails, so that the next attempt still finds the installed
      // name.
      if (UninstallService(settings, info.ServiceName, log)) DeleteServiceParams();
      ReleaseRunner(runner);
      return 0;
    case ShellMode::RunApp:
      return RunApplication(log, runner, info, line.further);
    default:
      return RunAsService(log, runner, info);
  }
}

void PrintUsage(const std::wstring& programName, const ServiceInfo& info) {
  PrintBanner(info);
  ConsoleWriteLine(L"Usage:");
  ConsoleWriteLine(L"   " + programName + L" [ parameter ]");
  static const wchar_t* const kLines[] = {
      L"Valid parameter values are:",
      L" -help    /help    : to print out this screen;",
      L" -install /install : to install the service; additional install args: name/login/pswd;",
      L" -name    /name    : to install the service with name; name with spaces must be in quotation marks;",
      L" -login   /login   : to start installed service with account name;",
      L" -pswd    /pswd    : to start installed service with account password",
      L" -remove  /remove  : to remove the service;",
      L" -runapp  /runapp  : to run in application mode;",
      L" -verbose /verbose : copy debug log to console.",
      L"Without parameters shall run as service only (not from command prompt).",
  };
  for (const wchar_t* text : kLines) ConsoleWriteLine(text);
}

void PrintBanner(const ServiceInfo& info) {
  ConsoleWriteLine(L"Copyright (C) " + info.CompanyName + L" -- " + info.DisplayText);
  ConsoleWriteLine(L"    " + info.VersionText);
}

bool ConsoleCtrlHandler(uint32_t event) {
  struct EventCode {
    uint32_t event;
    int32_t code;
  };
  static constexpr EventCode kCodes[] = {
      {svc::kCtrlCEvent, 2},       {svc::kCtrlBreakEvent, 15},     {svc::kCtrlCloseEvent, 3},
      {svc::kCtrlLogoffEvent, 128}, {svc::kCtrlShutdownEvent, 129},
  };
  for (const EventCode& row : kCodes) {
    if (row.event != event) continue;
    // Without a runner the event still counts as handled.
    if (std::shared_ptr<IServiceRunner> runner = GetCurrentRunner()) runner->Stop(row.code);
    return true;
  }
  return false;
}
