// libFuzzer entry: arbitrary bytes as an MPEG audio file through the tag scan, the stream parser
// (with a full index and with statistics only) and the MPEG media file, streaming and
// positioning; any broken property aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/impl/library_init_term.h"
#include "support/media_file_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const media::impl::LibraryInitTerm library;
  const std::string failure =
      test_support::CheckMpegFileInput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
