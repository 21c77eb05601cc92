/*
 * Builds well-formed unit datagrams by hand and passes them to CheckUnitDatagramInput, where an
 * empty string means that the input passed. Each seed is one string of several records, so a
 * mutation can damage the JSON, an attachment or the boundary between records. The seeds go
 * through unchanged first, then 100000 mutated picks follow, and the first failure ends the test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/datagram_input_check.h"
#include "support/seeded_mutation.h"

namespace {

// Lays a record out as the sender character, the JSON text, a NUL and then the raw attachment:
// '0', "{}" and "abc" give 1 + 2 + 1 + 3 = 7 bytes. The NUL is there even without an attachment.
std::string Datagram(char sender, const std::string& text, const std::string& attachment = {}) {
  std::string record(1, sender);
  record += text;
  record.push_back('\0');
  record += attachment;
  return record;
}

std::string Join(const std::vector<std::string>& records) {
  std::string joined;
  for (const std::string& record : records) {
    if (!joined.empty()) joined.push_back(kDatagramSeparator);
    joined += record;
  }
  return joined;
}

// Seeded mutations of received datagrams through the same checks as the fuzz target, so that the
// normal test run exercises that path too.
TEST(UnitDatagramMutationTest, MutatedDatagramsReadWriteBackAndReassembleSafely) {
  // In the last two seeds "att" on the leading message is the total that its segments share out: 6
  // is sent as "abc" and "def", 4 as "gh" and "ij". Keep these sums and the leader ids matching
  // when editing.
  const std::vector<std::string> seeds = {
      Join({Datagram('0', R"({"msg":"dev_info","msg_id":1,"unit_id":"U","unit_type":"KM210","hardware":1,"firmware":2,)"
                          R"("software":3,"audio_protocol":1,"control_protocol":2,"rtp_port":6000,"inputs":1,"outputs":1})")}),
      Join({Datagram('0', R"({"msg":"state","msg_id":2,"device_freq":48000,"inputs":[{"select":"aes","gain":"+4dBu"},"off",{"freq":44100}]})"),
            Datagram('1', R"({"msg":"inputs","msg_id":3,"inputs":["127.0.0.1:6002",""]})"),
            Datagram('0', R"({"msg":"set_inputs","msg_id":4,"inputs":["10.0.0.1:6000","off",""]})")}),
      Join({Datagram('0', R"({"msg":"fm_quality","msg_id":5,"rssi":[1,2],"snr":[3],"multipath":[],"pilot":[1],"valid":[0]})"),
            Datagram('0', R"({"msg":"rds_data","msg_id":6,"psrv":["A"],"text":["B"],"time":["12:00"]})"),
            Datagram('1', R"({"msg":"fm_freq","msg_id":7,"freq":[100500,-3]})")}),
      Join({Datagram('0', R"({"msg":"cur_time","msg_id":8,"td":"2024/03/05 07:08:09.045","utc":"2024/03/05 06:08:09.045"})"),
            Datagram('0', R"({"msg":"bypass","msg_id":9,"bypass":"on"})"),
            Datagram('0', R"({"msg":"ack","msg_id":10,"ack_msg_id":9})")}),
      Join({Datagram('0', R"({"msg":"get_time","msg_id":11,"att":6})"),
            Datagram('0', R"({"msg":"attach","msg_id":12,"leader_id":11,"seg_count":2,"seg_number":0,"att":3})", "abc"),
            Datagram('1', R"({"msg":"attach","msg_id":13,"leader_id":11,"seg_count":2,"seg_number":1,"att":3})", "def"),
            Datagram('0', R"({"msg":"attach","msg_id":14,"leader_id":11,"seg_count":2,"seg_number":1,"att":3})", "def")}),
      Join({Datagram('1', R"({"msg":"set_state","msg_id":15,"att":4})"),
            Datagram('1', R"({"msg":"attach","msg_id":16,"leader_id":15,"seg_count":2,"seg_number":0,"att":2})", "gh"),
            Datagram('1', R"({"msg":"attach","msg_id":17,"leader_id":15,"seg_count":2,"seg_number":1,"att":2})", "ij")}),
  };
  test_support::MutationShape shape;
  shape.alphabet = "{}[]\",:-0123456789.e\\ntf \x01\x1e\x80\xc3\xff/";
  // Added separately because assigning from a literal stops at the first NUL.
  shape.alphabet.push_back('\0');
  shape.flipBits = true;
  // A fixed seed repeats the same number sequence on every run, so a failure can be reproduced.
  std::mt19937_64 rng(20260117);
  for (const std::string& seed : seeds) ASSERT_EQ(CheckUnitDatagramInput(seed), "") << seed;
  for (int round = 0; round < 100000; ++round) {
    // One generator both picks the seed and drives the mutation, so a round's input depends on all
    // rounds before it.
    const std::string input = test_support::Mutate(seeds[rng() % seeds.size()], rng, shape);
    ASSERT_EQ(CheckUnitDatagramInput(input), "") << "input: " << input;
  }
}

}  // namespace
