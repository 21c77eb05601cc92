/*
 * Feeds a few hand-built link streams, first as they are and then with random changes, through
 * CheckLinkStreamInput and stops at the first one it complains about.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/link_frames.h"
#include "support/link_stream_check.h"
#include "support/seeded_mutation.h"

namespace {

using links_test::BinaryFrame;
using links_test::JsonFrame;

// Seeded mutations of received link streams through the same checks as the fuzz target, so that
// the normal test run exercises that path too.
TEST(LinkStreamMutationTest, MutatedStreamsReadTheSameInAnySplitAndTheirMessagesReadBack) {
  const std::vector<std::string> seeds = {
      BinaryFrame("ABC") + JsonFrame(R"({"msg":"ping","msg_id":1})"),
      JsonFrame(R"({"msg":"attach","msg_id":2,"att":3})") + "\xFF\x00\x01" + BinaryFrame("\xFF\x00", 5),
      JsonFrame(R"({"msg":"error","msg_id":3,"ack_msg_id":2,"code":1,"txt":"t"})") + BinaryFrame("") +
          JsonFrame(R"({"msg":"metrics","msg_id":4,"metrics":{"a":1},"att":-1})") + BinaryFrame("z"),
      JsonFrame("garbage") + JsonFrame(R"({"msg":"ok","msg_id":5,"ack_msg_id":4294967295})") +
          JsonFrame(R"({"msg":"idle","msg_id":6,"att":5000})"),
  };
  test_support::MutationShape shape;
  shape.alphabet = "{}[]\",:-0123456789.e\\ntf \x01\x80\xc3\xff";
  // Pushed on its own because assigning a literal to a string stops at the first zero byte.
  shape.alphabet.push_back('\0');
  // A fixed seed gives the same draws on each run, so a failing round can be repeated.
  std::mt19937_64 rng(20261214);
  // The seeds must pass unchanged, so that a later failure points to a mutation.
  for (const std::string& seed : seeds) ASSERT_EQ(CheckLinkStreamInput(seed), "") << seed;
  for (int round = 0; round < 3000; ++round) {
    const std::string stream = test_support::Mutate(seeds[rng() % seeds.size()], rng, shape);
    ASSERT_EQ(CheckLinkStreamInput(stream), "") << "input: " << stream;
  }
}

}  // namespace
