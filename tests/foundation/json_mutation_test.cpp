/*
 * Applies random edits to five valid documents and requires the shared input check to accept every
 * result, whether or not the text is still valid JSON. An empty string from the check means
 * success; other text describes the failure.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/json_input_check.h"
#include "support/seeded_mutation.h"

namespace {

// Seeded mutations of valid documents through the same checks as the fuzz target, so that the
// normal test run exercises that path too.
TEST(JsonMutationTest, MutatedDocumentsKeepTheParserAndWriterConsistent) {
  const std::vector<std::string> seeds = {
      R"({"Id":"abc","Port":5004,"Gain":-3.5,"On":true,"Tags":["a","b"],"Nested":{"x":null,"y":[1,2,{"z":1e23}]}})",
      R"([0.3,0.7,3.14159,-0,-0.0,9223372036854775807,-9223372036854775808,1e-400,1e400,123456789012345678.9])",
      "{\"t\\u00e9xt\":\"\\uD83D\\uDE00 \\n\\t\\\"\\\\\\/ \xc3\xa9\xf0\x9f\x98\x80\",\"\":{},\"a\":{\"a\":1,\"a\":2}}",
      "\xef\xbb\xbf [ [] , {} , \"\" , [[[[true]]]] , false ] ",
      R"({"temporary_key":1,"b":[{"temporary_key":{}}]})",
  };
  test_support::MutationShape shape{.maxEdits = 4, .flipBits = true, .maxErase = 4, .maxRepeat = 16, .keepPrefix = 0, .alphabet = {}};
  shape.alphabet = "{}[]\",:\\u0123456789.eE+-tfn \t\n\x01\x7f\x80\xbf\xc3\xe9\xed\xa0\xf0\xff";
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced. The
  // unchanged documents are checked first, which separates a bad seed document from a bad
  // mutation.
  std::mt19937_64 rng(424242);
  for (const std::string& seed : seeds) ASSERT_EQ(CheckJsonInput(seed), "") << seed;
  for (int round = 0; round < 40000; ++round) {
    const std::string text = test_support::Mutate(seeds[rng() % seeds.size()], rng, shape);
    const std::string failure = CheckJsonInput(text);
    ASSERT_EQ(failure, "") << "input: " << text;
  }
}

}  // namespace
