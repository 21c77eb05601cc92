// libFuzzer entry: arbitrary bytes through the UTF-8 decoder, the JSON parser (whole text and
// character by character) and the writer; any broken property aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/json_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = CheckJsonInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
