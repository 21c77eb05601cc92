// The test program registers the stored types before any test runs, as the program's start-up
// does.

#include <gtest/gtest.h>

#include "brain/stored_types.h"

namespace {

class StoredTypes : public ::testing::Environment {
 public:
  void SetUp() override { RegisterBrainStoredTypes(); }
};

::testing::Environment* const g_storedTypes = ::testing::AddGlobalTestEnvironment(new StoredTypes);

}  // namespace
