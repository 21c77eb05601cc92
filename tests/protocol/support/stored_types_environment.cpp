// The test program registers the stored types before any test runs, as the program's start-up
// does.

#include <gtest/gtest.h>

#include "protocol/fields/stored_types.h"

namespace {

class StoredTypes : public ::testing::Environment {
 public:
  void SetUp() override { RegisterProtocolStoredTypes(); }
};

::testing::Environment* const g_storedTypes = ::testing::AddGlobalTestEnvironment(new StoredTypes);

}  // namespace
