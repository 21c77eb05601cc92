// libFuzzer entry: arbitrary bytes as a stream choice and a run of datagrams through an RTP
// stretch receiver into its stretch buffer, read back at the playback side; any broken property
// aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/receiver_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure =
      test_support::CheckReceiverInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
