// The test program registers the stored types before any test runs, as the program's start-up
// does.

#include <gtest/gtest.h>

#include "ingest/app/ingest_entry.h"

namespace {

class StoredTypes : public ::testing::Environment {
 public:
  void SetUp() override { RegisterProgramStoredTypes(); }
};

::testing::Environment* const g_storedTypes = ::testing::AddGlobalTestEnvironment(new StoredTypes);

}  // namespace
