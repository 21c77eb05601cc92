// libFuzzer entry: arbitrary bytes as a decoder choice, an output buffer and a run of packets
// through the Opus, compressed-PCM and G.726 decoders; any broken property aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/codec_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure =
      test_support::CheckDecoderInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
