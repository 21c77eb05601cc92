#include "foundation/crash/process_dumper.h"

#include "foundation/crash/symbol_resolver.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstring>
#include <string_view>

// Kept out of line so that the frames it skips are really there in optimised builds.
__attribute__((noinline)) void ProcessDumper::WriteStackTrace(FixedText& out,
                                                               const void* firstFrame) {
  void* frames[kMaxFrames];
  int captured = backtrace(frames, kMaxFrames);
  // Without a first frame, the listing starts after the frame of our caller (the stack-trace
  // logger), found by its return address: an interposed backtrace adds frames of its own.
  const void* start = firstFrame;
  int skipAfterStart = 0;
  if (start == nullptr) {
    start = __builtin_return_address(0);
    skipAfterStart = 1;
  }
  int first = 2;
  for (int i = 0; i < captured; ++i) {
    if (frames[i] == start) {
      first = i + skipAfterStart;
      break;
    }
  }
  if (captured <= first) return;

  unsigned number = static_cast<unsigned>(captured - first);
  for (int i = first; i < captured; ++i) {
    --number;
    Dl_info info{};
    const char* name = "unresolved";
    uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
    uintptr_t symbolStart = 0;
    if (dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr) {
      name = info.dli_sname;
      address = reinterpret_cast<uintptr_t>(info.dli_saddr);
    } else if (const char* resolved = ResolveSymbol(address, symbolStart)) {
      // Not exported: the full symbol table names it.
      name = resolved;
      address = symbolStart;
    }
    std::string_view nameView(name, strnlen(name, kMaxNameLength));

    char lineBuffer[kMaxLineLength + 1];
    FixedText line(lineBuffer, sizeof(lineBuffer));
    line.Append("\t");
    line.AppendDecimal(number, 2);
    line.Append(" 0x");
    line.AppendHex(address);
    line.Append(" ");
    line.Append(nameView);
    out.Append(line);
    out.Append("\n");
  }
}
