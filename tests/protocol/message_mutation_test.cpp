/*
 * Feeds control streams, first whole and then damaged by random mutations, to CheckMessageInput,
 * which must answer with an empty string. The seeds are a few handwritten streams and one framed
 * text per catalogue sample. Untouched seeds are checked before 5000 rounds each pick one and
 * mutate it.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media/impl/library_init_term.h"
#include "support/message_input_check.h"
#include "support/product_catalogue_samples.h"
#include "support/seeded_mutation.h"

namespace {

// Ends the text with a NUL, so that frames can be joined into one stream. The fourth seed puts a
// bare "abc" before its last frame, whose text therefore starts with garbage.
std::string Frame(const std::string& text) { return text + '\0'; }

// Seeded mutations of received control streams through the same checks as the fuzz target, so
// that the normal test run exercises that path too.
TEST(MessageMutationTest, MutatedStreamsKeepParserFactoryAndReadersConsistent) {
  const media::impl::LibraryInitTerm library;
  std::vector<std::string> seeds = {
      Frame(R"({"msg":"login","msg_id":1,"peer-id":"p","peer-type":"Ingest","num-chans":2,"rtp-port":-3,)"
            R"("capabilities":{"rtp-over-tcp":true,"service-type":"x"},"trunk-role":"r","max-chans":2,"sip-dom-1":"d"})"),
      Frame(R"({"msg":"setup","msg_id":2,"max-chans":3,"gain-in-0":0.25,"mute-out-2":true,"chan-enabled-1":2.5,)"
            R"("rtp-audio-codec-type":"OPUS","rtp-audio-codec-params":{"Multistream":{}},"rtp-io-sync-profile":1})"),
      Frame(R"({"msg":"connect","msg_id":3,"rtp-port":5004,"sampling-rate":48000,"board-type-specific":)"
            R"([{"map_key":1,"Name":"Km504MicBoardSpecific","GpoList":[1,2]}],"sip-transport-list":[{"Port":1}]})"),
      Frame(R"({"msg":"connections_state","msg_id":4,"ConnectionStateA1":1})") +
          Frame(R"({"msg":"server_mode","msg_id":5,"Mode":2,"att":3})") + "abc" +
          Frame(R"({"msg":"error","msg_id":6,"code":1,"txt":"t"})"),
      // Numbers beyond a float member's range.
      Frame(R"({"msg":"statistics","msg_id":7,"AvgRtpBufferFullness":1e300})") +
          Frame(R"({"msg":"intercom-gui-action","msg_id":8,"AbonentInGain":-1e300,"AbonentOutGain":1e39})") +
          Frame(R"({"msg":"setup","msg_id":9,"max-chans":1,"gain-in-0":3.5e38,"nominal-level":-1e300})"),
  };
  // A filled message of every type of the catalogue.
  for (const test_support::CatalogueSample& sample : test_support::kCatalogueSamples) {
    seeds.push_back(Frame(std::string(sample.text)));
  }
  test_support::MutationShape shape;
  // JSON punctuation and digits keep many mutants close to readable text; 0x80 and 0xC3 alone are
  // not valid UTF-8.
  shape.alphabet = "{}[]\",:-0123456789.e\\ntf \x01\x80\xc3";
  // The standard fixes this engine's output for a given seed, so a failing round comes back on the
  // next run.
  std::mt19937_64 rng(20261214);
  // With the untouched seeds passing here, a failure in the rounds below is due to the mutation.
  for (const std::string& seed : seeds) ASSERT_EQ(CheckMessageInput(seed), "") << seed;
  for (int round = 0; round < 5000; ++round) {
    const std::string stream = test_support::Mutate(seeds[rng() % seeds.size()], rng, shape);
    ASSERT_EQ(CheckMessageInput(stream), "") << "input: " << stream;
  }
}

}  // namespace
