/*
 * Maps an exception code to its printable name by scanning a constant table, without locks or
 * allocation, so that the crash path can call it from a signal handler.
 */
#include "foundation/crash/exception_names.h"

namespace {

// The name points to a string literal, so a pointer handed out stays valid for the whole run and
// must not be freed.
struct ExceptionName {
  uint32_t code;
  const char* name;
};

// Names as the log has always printed them (FLOAT_UNDERFLOW with its two trailing blanks).
constexpr ExceptionName kExceptionNames[] = {
    {kExceptionSegmentNotification, "SEGMENT_NOTIFICATION"},
    {kExceptionGuardPageViolation, "GUARD_PAGE_VIOLATION"},
    {kExceptionDatatypeMisalignment, "DATATYPE_MISALIGNMENT"},
    {kExceptionAccessViolation, "ACCESS_VIOLATION"},
    {kExceptionInPageError, "IN_PAGE_ERROR"},
    {kExceptionNoMemory, "NO_MEMORY"},
    {kExceptionIllegalInstruction, "ILLEGAL_INSTRUCTION"},
    {kExceptionInvalidDisposition, "INVALID_DISPOSITION"},
    {kExceptionArrayBoundsExceeded, "ARRAY_BOUNDS_EXCEEDED"},
    {kExceptionFloatDenormalOperand, "FLOAT_DENORMAL_OPERAND"},
    {kExceptionFloatDivideByZero, "FLOAT_DIVIDE_BY_ZERO"},
    {kExceptionFloatInexactResult, "FLOAT_INEXACT_RESULT"},
    {kExceptionFloatInvalidOperation, "FLOAT_INVALID_OPERATION"},
    {kExceptionFloatOverflow, "FLOAT_OVERFLOW"},
    {kExceptionFloatStackCheck, "FLOAT_STACK_CHECK"},
    {kExceptionFloatUnderflow, "FLOAT_UNDERFLOW  "},
    {kExceptionIntegerDivideByZero, "INTEGER_DIVIDE_BY_ZERO"},
    {kExceptionIntegerOverflow, "INTEGER_OVERFLOW"},
    {kExceptionPrivilegedInstruction, "PRIVILEGED_INSTRUCTION"},
    {kExceptionStackOverflow, "STACK_OVERFLOW"},
    {kExceptionControlCExit, "CONTROL_C_EXIT"},
};

}  // namespace

// Compares whole codes, so row order does not affect the result while codes are unique: 0xC0000094
// gives INTEGER_DIVIDE_BY_ZERO. The fallback means the result is never null and can be printed
// unchecked.
const char* GetExceptionName(uint32_t code) noexcept {
  for (const ExceptionName& row : kExceptionNames) {
    if (row.code == code) return row.name;
  }
  return "UNKNOWN";
}
