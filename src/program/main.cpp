// The process entry of trevanna: UTF-8 locale, the crash signal stack of the main thread, the
// arguments decoded from UTF-8, then the ingest's wide entry.

#include <clocale>
#include <string>
#include <vector>

#include "foundation/crash/crash_signal_stack.h"
#include "foundation/text/utf8.h"
#include "ingest/app/ingest_entry.h"
#include "ingest/shell/service_shell.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  SetUpCrashSignalStack();

  std::vector<std::wstring> arguments;
  arguments.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8ToWide(argv[i]));
  std::vector<const wchar_t*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (const std::wstring& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);

  return IngestEntry(argc, pointers.data(), &ServiceShellMain);
}
