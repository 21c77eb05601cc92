#pragma once
// The program's brain parameters for a test's brain kept in `rootFolder`, without the ticker's
// second, minute and hour events: a minute of the wall clock would send the active server its
// metrics and dump the audio statistics in the middle of a test that counts what was sent or
// called. A test of those events sends its own.

#include <filesystem>

#include "brain/base_brain.h"
#include "foundation/text/utf8.h"
#include "ingest/app/ingest_application.h"

namespace ingest_test {

inline Core::BrainInitParams TestBrainParams(const std::filesystem::path& rootFolder) {
  Core::BrainInitParams params = IngestApplication::MakeBrainInitParams(Utf8ToWide(rootFolder.string()));
  params.NoSecondEvents = true;
  return params;
}

}  // namespace ingest_test
