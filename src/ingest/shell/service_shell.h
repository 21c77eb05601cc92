// The service shell: the program's entry hands it the command line and a runner factory, and
// it installs the service, removes it, runs it in the console (application mode, stopped by
// Ctrl-C and the other console events) or hands the process to the service dispatcher. Main
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ingest/shell/service_runner_interface.h"
#include "platform/service/service_settings.h"

class IDebugLog;

// The shell's entry: takes the process environment's debug log, runs the shell with the
// service settings of the environment variables (ServiceSettings::FromEnvironment), releases
// the environment's permanent reference and returns the process exit code. argv holds the
// arguments decoded from UTF-8, argv[0] being the program path.
int ServiceShellMain(int argc, const wchar_t* const* argv, const RunnerFactory& factory);

// The shell with a given debug log and settings. Exit codes: 0 done; 1 for a missing log or
// runner, invalid arguments, a failed installation, a failed console run, a dispatcher that
// cannot run (not started by the service manager) or a service that stopped with an error.
// Removal exits with 0 whether or not it succeeded.
int RunServiceShell(const std::shared_ptr<IDebugLog>& log, int argc, const wchar_t* const* argv,
                    const RunnerFactory& factory, const platform::service::ServiceSettings& settings);

void PrintUsage(const std::wstring& programName, const ServiceInfo& info);
void PrintBanner(const ServiceInfo& info);

// A console event (platform::service::ConsoleEvent) to the current runner's Stop: Ctrl-C 2,
// Ctrl-Break 15, console close 3, log-off 128, shut-down 129. True for those five events, with
// or without a runner; false for any other.
bool ConsoleCtrlHandler(uint32_t event);
