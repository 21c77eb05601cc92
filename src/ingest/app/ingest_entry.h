#pragma once
// The program's entry on wide arguments: the two device listings it answers itself, and the
// hand-over of every other command line to the service shell. Main thread.

#include <functional>

#include "ingest/shell/service_runner_interface.h"

// The service shell's entry (ServiceShellMain) or, in tests, what stands in for it.
using ShellEntry = std::function<int(int argc, const wchar_t* const* argv, const RunnerFactory& factory)>;

// Registers every stored type the program may find in its storage: one call per subsystem
// that defines stored types. IngestEntry calls it first.
void RegisterProgramStoredTypes();

// Looks at each argument after the program name without its first character: "L" lists the
// platform's audio devices and "AL" the ASIO drivers (either case), and the program ends with 0.
// Otherwise returns what the shell returns for the whole command line and the ingest's runner
// factory. argv[0] is the program path.
int IngestEntry(int argc, const wchar_t* const* argv, const ShellEntry& shell);

// "--- Input devices: ---" and the names of the capture devices, then "--- Output devices: ---"
// and the names of the playback devices, one line each, on the console.
void ListPlatformDevices();
// "--- ASIO drivers: ---" and the names of the ASIO drivers, one line each, on the console.
void ListAsioDrivers();
