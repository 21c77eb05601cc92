#include "foundation/crash/crash_handler.h"

#include <execinfo.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>

#include "foundation/crash/crash_signal_stack.h"
#include "foundation/crash/exception_names.h"
#include "foundation/crash/fixed_text.h"
#include "foundation/crash/signal_exception_code.h"
#include "foundation/crash/stack_trace_logger.h"
#include "foundation/crash/symbol_resolver.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/environment/environment.h"

namespace {

// The thread that is writing the crash log; 0 while none is.
std::atomic<pid_t> g_crashingThread{0};

// Lets one thread through. A second failing thread waits for the first to end the process; a
// thread that fails again inside the crash path ends the process at once.
void EnterCrashPath() noexcept {
  pid_t self = gettid();
  pid_t expected = 0;
  if (g_crashingThread.compare_exchange_strong(expected, self)) return;
  if (expected == self) std::abort();
  for (;;) {
    timespec second{1, 0};
    nanosleep(&second, nullptr);
  }
}

void ProgramCounterAndStackPointer(const void* context, uintptr_t& pc, uintptr_t& sp) noexcept {
  pc = 0;
  sp = 0;
  if (context == nullptr) return;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)uc;
#endif
}

// Not installed in sanitizer builds, whose runtime owns the fault signals.
[[maybe_unused]] void OnFaultSignal(int signal, siginfo_t* info, void* context) {
  uintptr_t pc = 0;
  uintptr_t sp = 0;
  ProgramCounterAndStackPointer(context, pc, sp);
  // Only a fault raised by the kernel (si_code > 0) carries a fault address.
  bool overflow = signal == SIGSEGV && info != nullptr && info->si_code > 0 &&
                  IsStackOverflowFault(reinterpret_cast<uintptr_t>(info->si_addr), sp);
  uint32_t code = ExceptionCodeOfSignal(signal, info != nullptr ? info->si_code : 0, overflow);
  LogException(code, GetExceptionName(code), pc, reinterpret_cast<const void*>(pc));
}

// Kept out of line so that its return address (inside the runtime's terminate) starts the
// stack listing.
__attribute__((noinline)) void OnTerminate() {
  const void* caller = __builtin_return_address(0);
  LogException(kExceptionCppUncaught, GetExceptionName(kExceptionCppUncaught),
               reinterpret_cast<uintptr_t>(caller), caller);
}

}  // namespace

void FormatExceptionLine(uint32_t code, const char* name, uint32_t threadId, uint64_t address,
                         char (&buffer)[300]) {
  FixedText line(buffer, sizeof(buffer));
  line.Append("\tEXCEPTION code: 0x");
  line.AppendHex(code);
  line.Append(" ");
  line.Append(name != nullptr ? name : "");
  line.Append(" on thread ");
  line.AppendDecimal(threadId, 8);
  line.Append(" address: 0x");
  line.AppendHex(address);
  line.Append("\n");
}

__attribute__((noinline)) void LogException(uint32_t code, const char* name, uint64_t address,
                                            const void* firstFrame) {
  EnterCrashPath();
  char buffer[300];
  FormatExceptionLine(code, name, static_cast<uint32_t>(gettid()), address, buffer);
  // The user, the environment and the pointers taken from it are never given back: the process
  // ends inside this scope.
  EnvironmentUser user;
  if (IEnvironment* environment = FindEnvironment(&user)) {
    if (std::shared_ptr<IDebugLog> log = environment->GetDebugLog()) {
      log->WriteDirect(buffer, std::char_traits<char>::length(buffer));
    }
    if (std::shared_ptr<IStackTraceLogger> logger = environment->GetStackTraceLogger()) {
      logger->LogStackTrace(firstFrame);
    }
  }
  std::abort();
}

void InstallCrashHandlers() {
  std::set_terminate(&OnTerminate);
#ifndef TREVANNA_SANITIZED
  // The first backtrace loads the unwinder, which allocates; a fault handler must not.
  void* warmUp[1];
  backtrace(warmUp, 1);
  // Likewise the symbol tables for the names that dladdr does not know.
  PrepareSymbolResolver();
  struct sigaction action {};
  action.sa_sigaction = &OnFaultSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
  SetUpCrashSignalStack();
#endif
}
