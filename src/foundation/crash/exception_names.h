#pragma once
// The exception codes that the crash log prints, and their names. Signals and uncaught C++
// exceptions are translated into these codes (signal_exception_code.h).

#include <cstdint>

enum ExceptionCode : uint32_t {
  kExceptionSegmentNotification = 0x40000005,
  kExceptionGuardPageViolation = 0x80000001,
  kExceptionDatatypeMisalignment = 0x80000002,
  kExceptionAccessViolation = 0xC0000005,
  kExceptionInPageError = 0xC0000006,
  kExceptionNoMemory = 0xC0000017,
  kExceptionIllegalInstruction = 0xC000001D,
  kExceptionInvalidDisposition = 0xC0000026,
  kExceptionArrayBoundsExceeded = 0xC000008C,
  kExceptionFloatDenormalOperand = 0xC000008D,
  kExceptionFloatDivideByZero = 0xC000008E,
  kExceptionFloatInexactResult = 0xC000008F,
  kExceptionFloatInvalidOperation = 0xC0000090,
  kExceptionFloatOverflow = 0xC0000091,
  kExceptionFloatStackCheck = 0xC0000092,
  kExceptionFloatUnderflow = 0xC0000093,
  kExceptionIntegerDivideByZero = 0xC0000094,
  kExceptionIntegerOverflow = 0xC0000095,
  kExceptionPrivilegedInstruction = 0xC0000096,
  kExceptionStackOverflow = 0xC00000FD,
  kExceptionControlCExit = 0xC000013A,
  // An uncaught C++ exception; it has no name in the table and prints as "UNKNOWN".
  kExceptionCppUncaught = 0xE06D7363,
};

// The name of a code, or "UNKNOWN" for a code without one. Never allocates.
const char* GetExceptionName(uint32_t code) noexcept;
