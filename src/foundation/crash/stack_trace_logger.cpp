#include "foundation/crash/stack_trace_logger.h"

#include "foundation/crash/crash_handler.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/environment/environment.h"

// Kept out of line: the dumper skips this frame when no first frame is given.
__attribute__((noinline)) void StackTraceLogger::LogStackTrace(const void* firstFrame) {
  EnvironmentUser user;
  IEnvironment* environment = FindEnvironment(&user);
  if (environment == nullptr) return;
  std::shared_ptr<IDebugLog> log = environment->GetDebugLog();
  if (!log) return;
  // On the stack rather than the heap: this runs in fault handlers, on the crash stack.
  char buffer[ProcessDumper::kMaxTextSize];
  FixedText text(buffer, sizeof(buffer));
  _dumper.WriteStackTrace(text, firstFrame);
  log->WriteDirect(text.Data(), text.Size());
}

void StackTraceLogger::Install() { InstallCrashHandlers(); }
