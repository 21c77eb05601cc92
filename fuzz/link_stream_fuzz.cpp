// libFuzzer entry: arbitrary bytes as the received stream of a JSON link through the frame
// reader, the message stream parser and the common messages; any broken property aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/link_stream_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = CheckLinkStreamInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
