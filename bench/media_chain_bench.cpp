// A conversion chain's speed as a realtime factor (seconds of audio per second of work): 10 s of
// 44.1 kHz stereo 32-bit float through the chain to 48 kHz 32-bit float (the stream resampler
// over libsoxr, then a copy-convert back from its 64-bit float work), beside soxr_process called
// bare on the same samples at the same quality, float in and out.

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <memory>
#include <vector>

#include "media/buffers/media_buffer.h"
#include "media/impl/library_init_term.h"
#include "media/interfaces/media_source.h"
#include "media/processors/conversion_chain.h"

namespace {

constexpr uint32_t kInputRate = 44100;
constexpr uint32_t kOutputRate = 48000;
constexpr double kSeconds = 10.0;
constexpr uint64_t kBufferFrames = 4410;
// The division runs in double and comes out whole: 10.0 * 44100 / 4410 = 100 buffers of 0.1 s
// each. Another duration or buffer size that doesn't divide evenly would be cut down here, while
// the realtime factor would still count the full kSeconds.
constexpr size_t kBuffers = size_t(kSeconds * kInputRate / kBufferFrames);

// Being at namespace scope, it is constructed before main and lives until exit, so it spans each
// benchmark run.
const media::impl::LibraryInitTerm g_library;

// Interleaved stereo, 440 Hz left and 1000 Hz right, 2 * 100 * 4410 = 882000 floats. The first
// call computes them; both benchmarks make that call before their timed loops, so the synthesis
// isn't measured.
const std::vector<float>& Samples() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(2 * kBuffers * kBufferFrames);
    for (size_t i = 0; i < s.size() / 2; ++i) {
      s[2 * i] = float(0.4 * std::sin(2 * M_PI * 440.0 * double(i) / kInputRate));
      s[2 * i + 1] = float(0.4 * std::sin(2 * M_PI * 1000.0 * double(i) / kInputRate));
    }
    return s;
  }();
  return samples;
}

// Hands out the same ten seconds of buffers, then the end.
class ToneSource : public media::IMediaSource {
 public:
  // Fills all buffers up front, so that the timed loop only hands them out.
  explicit ToneSource(media::MediaStreamDescPtr stream) : _stream(std::move(stream)) {
    auto format = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, kInputRate, 2);
    for (size_t b = 0; b < kBuffers; ++b) {
      media::AudioBufferPtr buffer(format, kBufferFrames);
      // Offsets into the samples count floats, two per frame, while timestamps count frames:
      // buffer 3 starts at float 26460 and is stamped 13230.
      buffer->WriteFloat(Samples().data() + 2 * b * kBufferFrames, kBufferFrames, 2, false);
      buffer->SetTimestamp(int64_t(b * kBufferFrames));
      _buffers.push_back(buffer);
    }
  }
  void Rewind() { _next = 0; }
  void GetMediaData(media::MediaBuffer& buffer) override {
    // Clearing the caller's buffer first is what signals the end: once _next reaches the last
    // buffer, Audio stays empty and the reading loop in BM_Chain stops.
    buffer = media::MediaBuffer();
    if (_next < _buffers.size()) buffer = media::MediaBuffer(_buffers[_next++], _stream);
  }
  media::AudioCodecType SetAudioOutputType(media::AudioCodecType, const media::MediaStreamDescPtr&) override {
    return media::AudioCodecType::Undefined;
  }
  media::VideoCodecType SetVideoOutputType(media::VideoCodecType, const media::MediaStreamDescPtr&) override {
    return media::VideoCodecType::Undefined;
  }
  uint64_t SetFramesPerBuffer(uint64_t, const media::MediaStreamDescPtr&) override { return 0; }

 private:
  media::MediaStreamDescPtr _stream;
  std::vector<media::AudioBufferPtr> _buffers;
  size_t _next = 0;
};

void ReportRealtime(benchmark::State& state) {
  // kIsRate divides by the measured time: 20 iterations are 200 s of audio, and if they took 0.5 s
  // the counter shows 400.
  state.counters["realtime_x"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Chain(benchmark::State& state) {
  auto stream = std::make_shared<media::MediaStreamDesc>(L"bench");
  auto source = std::make_shared<ToneSource>(stream);
  const auto from = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, kInputRate, 2);
  const auto to = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, kOutputRate, 2);
  uint64_t frames = 0;
  for (auto _ : state) {
    source->Rewind();
    // The chain is built anew in each timed iteration, after the rewind, just as BM_BareSoxr
    // creates its resampler inside the loop, so both include setup.
    const media::ConversionChain chain = media::BuildAudioConversionChain(from, to, stream, source);
    for (;;) {
      media::MediaBuffer buffer;
      chain.first->GetMediaData(buffer);
      if (!buffer.Audio) break;
      frames += buffer.Audio->GetNumFrames();
    }
  }
  // Average per iteration; 441000 input frames at 48000/44100 correspond to 480000.
  state.counters["frames_out"] = double(frames) / double(state.iterations());
  ReportRealtime(state);
}
BENCHMARK(BM_Chain)->Unit(benchmark::kMillisecond);

void BM_BareSoxr(benchmark::State& state) {
  const std::vector<float>& input = Samples();
  // Room for 8192 stereo frames; one 4410-frame block becomes about 4800 at 48 kHz, so a call's
  // output fits.
  std::vector<float> output(2 * 8192);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(4, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  for (auto _ : state) {
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(kInputRate, kOutputRate, 2, &error, &io, &quality, &runtime);
    for (size_t b = 0; b < kBuffers; ++b) {
      size_t used = 0;
      size_t produced = 0;
      soxr_process(soxr, input.data() + 2 * b * kBufferFrames, kBufferFrames, &used, output.data(), 8192, &produced);
    }
    benchmark::DoNotOptimize(output.data());
    soxr_delete(soxr);
  }
  ReportRealtime(state);
}
BENCHMARK(BM_BareSoxr)->Unit(benchmark::kMillisecond);

}  // namespace
