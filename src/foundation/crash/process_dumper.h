#pragma once
// Writes the symbolised stack of the calling thread as text, for the crash log. Uses backtrace
// and dladdr (the program links with -rdynamic so its exported functions have names), then the
// prepared full symbol tables (symbol_resolver.h) for the rest, and never allocates, so it can
// run in a fault-signal handler.

#include "foundation/crash/fixed_text.h"

class IProcessDumper {
 public:
  // Appends one line "\t<nn> 0x<address> <name>\n" per frame of the calling thread, innermost
  // first, numbered down to 00. The listing starts at the frame whose address is `firstFrame`
  // (the faulting instruction of a signal, or a return address); when that is null or not on
  // the stack, it starts at the caller of the function that called WriteStackTrace.
  virtual void WriteStackTrace(FixedText& out, const void* firstFrame) = 0;
  virtual ~IProcessDumper() = default;
};

class ProcessDumper final : public IProcessDumper {
 public:
  // Frames captured at most, and the longest line and name written per frame.
  static constexpr int kMaxFrames = 128;
  static constexpr size_t kMaxLineLength = 258;
  static constexpr size_t kMaxNameLength = 259;
  // Room for a whole stack text.
  static constexpr size_t kMaxTextSize = kMaxFrames * (kMaxLineLength + 1) + 1;

  void WriteStackTrace(FixedText& out, const void* firstFrame) override;
};
