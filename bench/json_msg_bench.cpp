// The control links' message layer beside the JSON library called directly, in one run: a
// stream of framed set-up messages cut and parsed by the stream parser (fed in TCP-sized
// chunks) against the same texts parsed one by one; and a message's packet form against
// writing an equal JSON value and converting it to UTF-8 by hand.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json/json_parse.h"
#include "foundation/text/utf8.h"
#include "links/json_msg/json_msg_stream_parser.h"
#include "net/packet.h"
#include "protocol/messages/product_msgs.h"

namespace {

constexpr size_t kMessages = 256;
// Chunks are cut without regard to message ends, so the parser must carry an unfinished message
// over to the next call.
constexpr size_t kChunk = 1460;

// Fills scalars, arrays of eight and strings with fixed values, so the parse and write benchmarks
// work on the same message.
std::unique_ptr<Network::Quorvel::JsonMsgSetup> SampleSetup() {
  auto message = std::make_unique<Network::Quorvel::JsonMsgSetup>();
  auto& setup = *message;
  setup.SamplingRate = 48000;
  setup.GainIn.assign(8, 0.5f);
  setup.MuteOut.assign(8, false);
  setup.ChanName.assign(8, std::wstring(L"channel"));
  setup.SipDom = {L"sip.example", L"sip2.example"};
  setup.BuildVer = L"1.2.3";
  return message;
}

// Returns kMessages equal texts, or an empty list when the message can't be written as text.
std::vector<std::string> SampleTexts() {
  std::vector<std::string> texts;
  const auto setup = SampleSetup();
  std::wstring text;
  if (!setup->ToString(text).IsOk()) return texts;
  for (size_t i = 0; i < kMessages; ++i) texts.push_back(WideToUtf8(text));
  return texts;
}

void BM_StreamParser(benchmark::State& state) {
  std::string stream;
  // The zero byte ends each message in the stream and counts towards its size.
  for (const std::string& text : SampleTexts()) stream += text + '\0';
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  for (auto _ : state) {
    // A new parser for each pass starts with no state from the last one; its creation is part of
    // the time.
    Network::JsonMsgStreamParser parser(nullptr);
    size_t messages = 0;
    for (size_t chunk = 0; chunk < stream.size(); chunk += kChunk) {
      const size_t end = std::min(stream.size(), chunk + kChunk);
      // One call may stop before the chunk's end, so the loop advances by the bytes it reports as
      // consumed and calls again for the rest. It relies on the parser making progress: a call
      // that kept returning 0 would never let it end.
      for (size_t at = chunk; at < end;) {
        ErrInfo error = ERR_INFO("bench");
        const JSON::Value* value = nullptr;
        std::vector<uint8_t> attachment;
        at += parser.ConsumeUtf8Stream(bytes + at, end - at, error, value, attachment);
        // `value` is reset to null before each call, so a non-null pointer means that this call
        // completed a message.
        messages += value != nullptr ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_StreamParser);

void BM_ParseTextsDirectly(benchmark::State& state) {
  const std::vector<std::string> texts = SampleTexts();
  size_t bytes = 0;
  // The extra byte stands for the zero that ends each message in BM_StreamParser, so both rates
  // are taken over the same number of bytes.
  for (const std::string& text : texts) bytes += text.size() + 1;
  for (auto _ : state) {
    size_t parsed = 0;
    for (const std::string& text : texts) {
      JSON::Value value;
      parsed += JSON::ParseUtf8Text(text, value) ? 1 : 0;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_ParseTextsDirectly);

void BM_ToPacket(benchmark::State& state) {
  const auto setup = SampleSetup();
  // One packet serves all iterations, so its creation stays out of the time, as in
  // BM_WriteValueDirectly.
  Network::Packet packet(4096);
  for (auto _ : state) {
    const ErrInfo result = setup->ToPacket(packet, true, 0);
    benchmark::DoNotOptimize(packet.GetData());
  }
}
BENCHMARK(BM_ToPacket);

void BM_WriteValueDirectly(benchmark::State& state) {
  const auto setup = SampleSetup();
  JSON::Value json;
  // Serialized ahead of the loop: the timed part starts from a finished JSON value, while
  // BM_ToPacket hands over the message itself.
  if (!setup->Serialize(json).IsOk()) return;
  Network::Packet packet(4096);
  for (auto _ : state) {
    std::wstring wide;
    json.Write(wide);
    const std::string text = WideToUtf8(wide);
    // One byte more than the text, for the zero that c_str() guarantees at its end: 300 bytes of
    // text make a packet of 301. The resize must precede the copy so that the packet has room for
    // it.
    packet.Resize(text.size() + 1);
    std::memcpy(packet.GetData(), text.c_str(), text.size() + 1);
    benchmark::DoNotOptimize(packet.GetData());
  }
}
BENCHMARK(BM_WriteValueDirectly);

}  // namespace
