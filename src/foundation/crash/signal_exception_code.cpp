#include "foundation/crash/signal_exception_code.h"

#include <signal.h>

#include <climits>

#include "foundation/crash/exception_names.h"

namespace {

constexpr int kAnyCode = INT_MIN;

struct SignalException {
  int signal;
  int signalCode;  // kAnyCode: every other si_code of the signal
  uint32_t exception;
};

// The first row that matches wins; each signal ends with its kAnyCode row.
constexpr SignalException kSignalExceptions[] = {
    {SIGSEGV, kAnyCode, kExceptionAccessViolation},
    {SIGBUS, BUS_ADRALN, kExceptionDatatypeMisalignment},
    {SIGBUS, kAnyCode, kExceptionInPageError},
    {SIGILL, ILL_PRVOPC, kExceptionPrivilegedInstruction},
    {SIGILL, ILL_PRVREG, kExceptionPrivilegedInstruction},
    {SIGILL, kAnyCode, kExceptionIllegalInstruction},
    {SIGFPE, FPE_INTDIV, kExceptionIntegerDivideByZero},
    {SIGFPE, FPE_INTOVF, kExceptionIntegerOverflow},
    {SIGFPE, FPE_FLTDIV, kExceptionFloatDivideByZero},
    {SIGFPE, FPE_FLTOVF, kExceptionFloatOverflow},
    {SIGFPE, FPE_FLTUND, kExceptionFloatUnderflow},
    {SIGFPE, FPE_FLTRES, kExceptionFloatInexactResult},
    {SIGFPE, FPE_FLTINV, kExceptionFloatInvalidOperation},
    {SIGFPE, FPE_FLTSUB, kExceptionArrayBoundsExceeded},
    {SIGFPE, kAnyCode, kExceptionFloatInvalidOperation},
};

// A stack overflow faults at most a page or a large frame below the stack pointer (a push, a
// call, or a probe of a freshly reserved frame).
constexpr uintptr_t kStackOverflowReach = 64 * 1024;

}  // namespace

uint32_t ExceptionCodeOfSignal(int signal, int signalCode, bool stackOverflow) noexcept {
  if (signal == SIGSEGV && stackOverflow) return kExceptionStackOverflow;
  for (const SignalException& row : kSignalExceptions) {
    if (row.signal == signal && (row.signalCode == kAnyCode || row.signalCode == signalCode)) {
      return row.exception;
    }
  }
  return 0;  // not a fault signal; prints as "UNKNOWN"
}

bool IsStackOverflowFault(uintptr_t faultAddress, uintptr_t stackPointer) noexcept {
  if (stackPointer == 0) return false;
  uintptr_t distance =
      faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
  return distance <= kStackOverflowReach;
}
