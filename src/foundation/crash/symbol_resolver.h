#pragma once
// Names of functions that the dynamic symbol table does not hold (functions with internal
// linkage, in anonymous namespaces, hidden ones), from the full symbol tables read with
// elfutils' libdwfl. The tables are read when the resolver is prepared, so that a lookup in the
// crash path allocates nothing.

#include <cstdint>

// Reads the symbol tables of the modules loaded now (the program and its libraries). Call once,
// outside the crash path; later calls do nothing. Not for sanitizer builds.
void PrepareSymbolResolver() noexcept;

// The name of the function holding `address` and its start in `start`; nullptr when none is
// known or the resolver was not prepared. Only the crash path calls it (one thread at a time).
const char* ResolveSymbol(uintptr_t address, uintptr_t& start) noexcept;
