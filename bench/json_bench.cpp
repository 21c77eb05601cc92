// JSON parse and write throughput of our library beside nlohmann-json, over three generated
// documents of a few MB: a numbers-heavy array, a deeply keyed catalogue and a text-heavy array.
// Throughput counts the document's UTF-8 bytes. Ours reads UTF-8 (decode included) and writes
// wide text; the "ToUtf8" rows write the UTF-8 that files and links need.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"

namespace {

// The generator has a fixed seed, so runs of the same build parse the same document and their
// figures can be compared. The columns mix integers and fractions of different lengths, because
// the cost of a number depends on its digits and form.
std::string NumbersDocument() {
  std::mt19937_64 rng(1);
  nlohmann::json doc = nlohmann::json::array();
  for (int i = 0; i < 40000; ++i) {
    nlohmann::json row = nlohmann::json::array();
    // The cast comes before the subtraction because the remainder is unsigned: a draw that leaves
    // 5 gives -999995, where unsigned arithmetic would wrap round to a huge number. The range is
    // -1000000 to 999999.
    row.push_back(static_cast<int64_t>(rng() % 2000000) - 1000000);                       // counter
    row.push_back(static_cast<double>(rng() % 100000) / 100.0);                          // level in dB
    row.push_back(std::uniform_real_distribution<double>(-1.0, 1.0)(rng));               // full precision
    // Dropping one bit keeps the draw within the positive range of int64_t, so the column holds
    // ids of up to 19 digits and no minus signs.
    row.push_back(static_cast<int64_t>(rng() >> 1));                                     // 64-bit id
    row.push_back(static_cast<double>(rng() % 1000) * 1e-6);                             // small
    row.push_back(static_cast<int64_t>(rng() % 48000));                                  // sample rate
    doc.push_back(std::move(row));
  }
  return doc.dump();
}

// Nests site, device, "Ports" and port, so that keys and small objects make up most of the text.
// Indexing a missing key inserts it, and the null it starts as becomes an object at the first
// keyed write.
std::string CatalogueDocument() {
  std::mt19937_64 rng(2);
  nlohmann::json doc = nlohmann::json::object();
  for (int site = 0; site < 40; ++site) {
    nlohmann::json& s = doc["Site_" + std::to_string(site)];
    for (int device = 0; device < 60; ++device) {
      // Numbers are drawn from 100000, so a site may draw one twice; the later device then
      // overwrites the earlier one's fields, and the site ends with fewer than 60 devices.
      nlohmann::json& d = s["Device_" + std::to_string(rng() % 100000)];
      d["Name"] = "Intercom panel " + std::to_string(device);
      d["Enabled"] = rng() % 2 == 0;
      d["Version"] = {{"BuildVersion", "4.12." + std::to_string(rng() % 100)}, {"BuildDate", "2024-05-17"}};
      for (int port = 0; port < 8; ++port) {
        nlohmann::json& p = d["Ports"]["Port_" + std::to_string(port)];
        // Quarter steps from -25 to 24.75 are exact in binary and print short: a draw of 7 gives
        // 1.75 - 25 = -23.25.
        p["Gain"] = static_cast<double>(rng() % 200) / 4.0 - 25.0;
        p["RecvDelay"] = static_cast<int>(rng() % 60);
        p["Codec"] = {{"CodecType", "PCM32Float"}, {"SampleFreq", 48000}, {"NumChans", 2}};
        p["Mute"] = nullptr;
      }
    }
  }
  return doc.dump();
}

// Exercises the string paths: quotes, tabs and line breaks must be escaped, and the other words
// bring UTF-8 sequences of two, three and four bytes, which dump() leaves unescaped by default.
std::string TextDocument() {
  std::mt19937_64 rng(3);
  const std::string words[] = {"audio", "ingest", "channel", "stream", "redundant", "server", "caf\xc3\xa9",
                               "\xd0\xba\xd0\xb0\xd0\xbd\xd0\xb0\xd0\xbb", "\xe2\x86\x92", "path/to", "\"quoted\"",
                               "tab\there", "line\nbreak", "\xf0\x9f\x8e\xa7"};
  nlohmann::json doc = nlohmann::json::array();
  for (int i = 0; i < 15000; ++i) {
    std::string text;
    // The bound is drawn anew at each test, so a text has at least 8 words and at most 47, and the
    // draws for length and words alternate. Drawing the length once would change the document and
    // with it the figures.
    for (int w = 0; w < 8 + static_cast<int>(rng() % 40); ++w) {
      text += words[rng() % std::size(words)];
      text += ' ';
    }
    doc.push_back({{"Message", text}, {"Id", i}});
  }
  return doc.dump();
}

// The first call builds all three documents, and the benchmarks make it before their timed loops.
// `which` is not checked and must be 0 to 2.
const std::string& Document(int which) {
  static const std::string documents[] = {NumbersDocument(), CatalogueDocument(), TextDocument()};
  return documents[which];
}

// In the order of the array in Document(), since the same argument indexes both.
const char* const kNames[] = {"numbers", "catalogue", "text"};

void ParseOurs(benchmark::State& state) {
  const std::string& text = Document(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    // Made inside the loop, so the time includes freeing the parsed tree, as it does in
    // ParseNlohmann.
    JSON::Value value;
    if (!JSON::ParseUtf8Text(text, value)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ParseNlohmann(benchmark::State& state) {
  const std::string& text = Document(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void WriteOurs(benchmark::State& state) {
  const std::string& text = Document(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  JSON::Value value;
  // Parsed once ahead of the loop, so that only writing is timed.
  JSON::ParseUtf8Text(text, value);
  for (auto _ : state) {
    std::wstring out = value.ToString();
    benchmark::DoNotOptimize(out);
  }
  // Counts the source document's size, not that of the wide output, so the rate compares directly
  // with the other writers' rows.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void WriteOursToUtf8(benchmark::State& state) {
  const std::string& text = Document(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  JSON::Value value;
  JSON::ParseUtf8Text(text, value);
  for (auto _ : state) {
    std::string out = value.ToUtf8();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void WriteNlohmann(benchmark::State& state) {
  const std::string& text = Document(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  const nlohmann::json value = nlohmann::json::parse(text);
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Both ends of the range are included, giving arguments 0, 1 and 2. Another document needs an
// entry in Document() and kNames and a wider range here.
BENCHMARK(ParseOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseNlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteOurs)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteOursToUtf8)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteNlohmann)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
