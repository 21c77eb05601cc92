// MPEG layer III decoding speed as a realtime factor (seconds of audio per second of work): our
// MPEG::Decoder (frame search, information tag, output conversion and buffering around LAME's
// decoder) beside LAME's decoder called bare on the same frames, cut beforehand. The stream is
// 10 s of 44.1 kHz stereo at 128 kbit/s from our layer III encoder.

#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

#include "media/codecs/mpeg/mpeg_decoder.h"
#include "media/codecs/mpeg/mpeg_encoder.h"
#include "support/mpeg_frame_spans.h"

namespace {

// Encodes a synthetic stereo signal once into a layer III byte stream, then times two decoders
// over those same bytes. Both benchmarks fetch the stream before their timed loop, so encoding
// stays outside the measurement, and both set up a fresh decoder in each iteration. They end with
// the same rate counter, which makes the two results directly comparable.
constexpr uint32_t kRate = 44100;
constexpr double kSeconds = 10.0;

const std::string& Stream() {
  static const std::string stream = [] {
    MPEG::EncoderParams params;
    params.Defaults(3);
    params.BitRate = 128;
    params.Validate();
    auto encoder = MPEG::Encoder::Create(params);
    std::string bytes;
    std::vector<float> pcm(2 * 1152);
    std::vector<uint8_t> out(size_t(encoder->MaxOutputBytes(1152)));
    // Whole frames of 1152 samples until 10 s are covered: 441000 / 1152 is 382.8, so 383 frames
    // go in, slightly more than 10 s.
    for (size_t frame = 0; frame * 1152 < size_t(kRate * kSeconds); ++frame) {
      for (size_t i = 0; i < 1152; ++i) {
        const double t = double(frame * 1152 + i) / kRate;
        pcm[2 * i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1760 * t));
        pcm[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 330 * t));
      }
      int written = 0;
      encoder->EncodeInterleaved(pcm.data(), 1152, out.data(), int(out.size()), written);
      bytes.append(reinterpret_cast<const char*>(out.data()), size_t(written));
    }
    // The encoder can still hold audio after the last frame; without the flush the end of the
    // stream would be missing.
    int written = 0;
    encoder->Flush(out.data(), int(out.size()), written);
    bytes.append(reinterpret_cast<const char*>(out.data()), size_t(written));
    return bytes;
  }();
  return stream;
}

void ReportRealtime(benchmark::State& state) {
  // kIsRate divides by the measured time, so 50 iterations in 2 s give 50 * 10 / 2 = 250 times
  // realtime.
  state.counters["realtime_x"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Decoder(benchmark::State& state) {
  const std::string& stream = Stream();
  std::vector<float> out(2 * 4608);
  for (auto _ : state) {
    auto decoder = MPEG::Decoder::Create();
    int written = 0;
    // The whole stream goes in with one call; the calls without input then drain what is left
    // until one writes nothing.
    decoder->Decode(reinterpret_cast<const uint8_t*>(stream.data()), int(stream.size()), out.data(), int(out.size()),
                    written);
    while (written != 0) decoder->Decode(nullptr, 0, out.data(), int(out.size()), written);
  }
  ReportRealtime(state);
}
BENCHMARK(BM_Decoder)->Unit(benchmark::kMillisecond);

void Quiet(const char*, va_list) {}

void BM_BareHip(benchmark::State& state) {
  const std::string& stream = Stream();
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  const std::vector<std::pair<size_t, size_t>> frames = test_support::MpegFrameSpans(stream);
  std::vector<short> left(1152);
  std::vector<short> right(1152);
  for (auto _ : state) {
    hip_t hip = hip_decode_init();
    hip_set_errorf(hip, &Quiet);
    for (const auto& [at, length] : frames) {
      // A result of 0 means that no samples came out, so LAME is asked once more without new
      // input.
      if (hip_decode1(hip, const_cast<unsigned char*>(bytes + at), length, left.data(), right.data()) == 0) {
        hip_decode1(hip, nullptr, 0, left.data(), right.data());
      }
    }
    benchmark::DoNotOptimize(left.data());
    hip_decode_exit(hip);
  }
  ReportRealtime(state);
}
BENCHMARK(BM_BareHip)->Unit(benchmark::kMillisecond);

}  // namespace
