#pragma once
// Writes the calling thread's stack into the process debug log, and installs the process's
// last-chance handlers for faults and uncaught exceptions (crash_handler.h). Owned by the
// process environment; any thread may call it.

#include "foundation/crash/process_dumper.h"

class IStackTraceLogger {
 public:
  virtual ~IStackTraceLogger() = default;
  // Writes the stack text (process_dumper.h) of the calling thread as one direct line of the
  // environment's debug log; nothing when there is no log. The listing starts at `firstFrame`,
  // or, when that is null, at the caller of LogStackTrace.
  virtual void LogStackTrace(const void* firstFrame) = 0;
  // Installs the crash handlers for the whole process; they stay installed.
  virtual void Install() = 0;
};

class StackTraceLogger final : public IStackTraceLogger {
 public:
  void LogStackTrace(const void* firstFrame) override;
  void Install() override;

 private:
  ProcessDumper _dumper;
};
