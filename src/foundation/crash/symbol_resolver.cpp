#include "foundation/crash/symbol_resolver.h"

#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <atomic>

namespace {

// The session of the process's own modules; never ended, since the crash path may need it
// until the process does.
std::atomic<Dwfl*> g_session{nullptr};

int ReadTables(Dwfl_Module* module, void** /*userdata*/, const char* /*name*/, Dwarf_Addr /*start*/,
               void* /*arg*/) {
  dwfl_module_getsymtab(module);
  return DWARF_CB_OK;
}

}  // namespace

void PrepareSymbolResolver() noexcept {
  if (g_session.load() != nullptr) return;
  static const Dwfl_Callbacks kCallbacks = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = nullptr,
      .debuginfo_path = nullptr,
  };
  Dwfl* session = dwfl_begin(&kCallbacks);
  if (session == nullptr) return;
  if (dwfl_linux_proc_report(session, getpid()) != 0 || dwfl_report_end(session, nullptr, nullptr) != 0) {
    dwfl_end(session);
    return;
  }
  // Everything a lookup needs is built now: the symbol tables, the address-to-module table and
  // the search structures of a first lookup.
  dwfl_getmodules(session, &ReadTables, nullptr, 0);
  const auto self = reinterpret_cast<Dwarf_Addr>(&PrepareSymbolResolver);
  if (Dwfl_Module* module = dwfl_addrmodule(session, self)) dwfl_module_addrname(module, self);
  g_session.store(session);
}

const char* ResolveSymbol(uintptr_t address, uintptr_t& start) noexcept {
  Dwfl* session = g_session.load();
  if (session == nullptr) return nullptr;
  Dwfl_Module* module = dwfl_addrmodule(session, address);
  if (module == nullptr) return nullptr;
  GElf_Sym symbol;
  GElf_Off offset = 0;
  const char* name = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
  if (name == nullptr || *name == '\0') return nullptr;
  start = address - offset;
  return name;
}
