#pragma once
// Translates a fault signal and its si_code into the exception code that the crash log prints.

#include <cstdint>

// The exception code of a fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) with its si_code.
// `stackOverflow` marks a SIGSEGV that hit the end of the thread's stack.
uint32_t ExceptionCodeOfSignal(int signal, int signalCode, bool stackOverflow) noexcept;

// True when a fault at `faultAddress` lies so close to the stack pointer that the thread ran out
// of stack: the only unmapped memory that near is the guard area below the stack.
bool IsStackOverflowFault(uintptr_t faultAddress, uintptr_t stackPointer) noexcept;
