// libFuzzer entry: arbitrary bytes as the JSON of Opus, compressed-PCM and G.726 parameters and
// of an audio format; whatever the readers accept must write and read back unchanged.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/codec_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure =
      test_support::CheckParametersInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
