// libFuzzer entry: arbitrary bytes as a received control stream through the stream parser, the
// product message factory and the message readers and writers; any broken property aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/impl/library_init_term.h"
#include "support/message_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const media::impl::LibraryInitTerm library;
  const std::string failure = CheckMessageInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
