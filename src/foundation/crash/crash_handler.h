#pragma once
// The process's last-chance handling of faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) and of
// uncaught C++ exceptions (std::terminate): one exception line and the stack of the failing
// thread go into the debug log through its direct path, then the process aborts. Runs on the
// failing thread, possibly on its crash signal stack, while other threads may hold locks.

#include <cstdint>

// Installs the fault-signal handlers (not in sanitizer builds, whose runtime owns those
// signals) and the terminate handler, and gives the calling thread its crash signal stack.
void InstallCrashHandlers();

// Writes "\tEXCEPTION code: 0x<code> <name> on thread <8+ digit id> address: 0x<address>\n"
// and the stack (listed from `firstFrame`, see process_dumper.h) into the environment's debug
// log, then aborts. When another thread is already crashing, waits for it to end the process.
[[noreturn]] void LogException(uint32_t code, const char* name, uint64_t address,
                               const void* firstFrame);

// The exception line without the leading prefixes that the debug log adds; at most 299
// characters are kept.
void FormatExceptionLine(uint32_t code, const char* name, uint32_t threadId, uint64_t address,
                         char (&buffer)[300]);
