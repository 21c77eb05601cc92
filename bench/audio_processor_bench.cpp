// CPU per 10 ms frame of echo cancellation at 48 kHz, mono and stereo: through the synchronous
// processor (the engine in the caller's thread), through the asynchronous processor (the engine
// on a background worker; process CPU time, every thread, with each frame waiting for the one
// before so that none is skipped), and the webrtc-audio-processing 0.3 module called directly on
// the same frames with the same components. The counter "allocs" is the heap allocations per
// frame in the calling thread and the worker.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "foundation/workers/background_worker.h"
#include "ingest/audio/processing/audio_processor_factory.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "support/allocation_counter.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint64_t kFrame = kRate / 100;
constexpr uint64_t kFrames = 100;  // one second of signal, used round and round

// One second of far end (noise shaped like speech's spectrum slope) and of microphone: the far
// end 10 ms late at half level plus noise at -50 dBFS, interleaved.
struct Signals {
  std::vector<float> far;
  std::vector<float> mic;
};

Signals MakeSignals(uint32_t channels) {
  std::mt19937 random(49);
  std::normal_distribution<float> normal(0.0f, 0.1f);
  std::normal_distribution<float> noise(0.0f, 0.00316f);
  Signals signals;
  const uint64_t samples = kFrames * kFrame;
  std::vector<float> mono(samples);
  float low = 0.0f;
  for (float& sample : mono) sample = low = 0.9f * low + normal(random);
  signals.far.resize(samples * channels);
  signals.mic.resize(samples * channels);
  for (uint64_t i = 0; i < samples; ++i) {
    const float echo = i >= kFrame ? 0.5f * mono[i - kFrame] : 0.0f;
    for (uint32_t c = 0; c < channels; ++c) {
      signals.far[i * channels + c] = mono[i];
      signals.mic[i * channels + c] = echo + noise(random);
    }
  }
  return signals;
}

Media::AudioProcessing::AudioProcessorSettings Settings(uint32_t channels, Media::AudioProcessing::ProcessorMode mode) {
  Media::AudioProcessing::AudioProcessorSettings settings;
  const media::AudioFormat format(media::AudioCodecType::PCM32Float, kRate, channels);
  settings.captureFormat = settings.renderFormat = settings.outputFormat = format;
  settings.residualEchoDetector = false;
  settings.echoCanceller = true;
  settings.streamDelayMs = 10;
  settings.mode = mode;
  settings.skipWhenBusy = false;
  return settings;
}

void RunProcessor(benchmark::State& state, Media::AudioProcessing::ProcessorMode mode) {
  const auto channels = static_cast<uint32_t>(state.range(0));
  const Signals signals = MakeSignals(channels);
  Media::AudioProcessing::AudioProcessorSettings settings = Settings(channels, mode);
  settings.backgroundWorker = std::make_shared<os::BackgroundWorker>(L"bench");
  settings.backgroundWorker->Start(2, 0, 0);
  const std::unique_ptr<Media::AudioProcessing::IAudioProcessor> processor =
      Media::AudioProcessing::CreateProcessor(settings);
  const auto format = std::make_shared<media::AudioFormat>(settings.captureFormat);
  std::vector<float> capture(kFrame * channels);
  std::vector<float> render(kFrame * channels);
  media::AudioBufferPtr captureBuffer = media::AudioBufferPtr::FromFloat(format, capture.data(), kFrame, kFrame);
  media::AudioBufferPtr renderBuffer = media::AudioBufferPtr::FromFloat(format, render.data(), kFrame, kFrame);
  uint64_t frame = 0;
  const auto step = [&] {
    const uint64_t at = (frame++ % kFrames) * kFrame * channels;
    std::copy_n(signals.mic.begin() + static_cast<std::ptrdiff_t>(at), capture.size(), capture.begin());
    std::copy_n(signals.far.begin() + static_cast<std::ptrdiff_t>(at), render.size(), render.begin());
    processor->Process(*captureBuffer, *renderBuffer, *captureBuffer, kFrame);
  };
  for (uint64_t i = 0; i < 2 * kFrames; ++i) step();  // the canceller converges, the worker has its tables
  processor->Stop();
  const uint64_t allocationsBefore = bench_support::AllocationCount();
  for (auto _ : state) step();
  processor->Stop();
  state.counters["allocs"] =
      bench_support::AllocationsPerIteration(allocationsBefore, state);
  settings.backgroundWorker->Stop();
}

// range(0): channels.
void BM_SyncProcessor(benchmark::State& state) { RunProcessor(state, Media::AudioProcessing::ProcessorMode::Sync); }
BENCHMARK(BM_SyncProcessor)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_AsyncProcessor(benchmark::State& state) { RunProcessor(state, Media::AudioProcessing::ProcessorMode::Async); }
BENCHMARK(BM_AsyncProcessor)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The module as the engine sets it up, called directly on planar frames.
void BM_ModuleDirect(benchmark::State& state) {
  const auto channels = static_cast<uint32_t>(state.range(0));
  const Signals signals = MakeSignals(channels);
  webrtc::Config config;
  config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  const std::unique_ptr<webrtc::AudioProcessing> module(webrtc::AudioProcessing::Create(config));
  const webrtc::StreamConfig stream(kRate, static_cast<int>(channels));
  webrtc::ProcessingConfig processing;
  processing.input_stream() = processing.output_stream() = stream;
  processing.reverse_input_stream() = processing.reverse_output_stream() = stream;
  module->Initialize(processing);
  module->echo_cancellation()->enable_metrics(true);
  module->echo_cancellation()->Enable(true);
  module->high_pass_filter()->Enable(true);

  std::vector<float> capture(kFrame * channels), render(kFrame * channels), scratch(kFrame * channels),
      output(kFrame * channels);
  std::vector<float*> capturePlanes, renderPlanes, scratchPlanes, outputPlanes;
  for (uint32_t c = 0; c < channels; ++c) {
    capturePlanes.push_back(capture.data() + c * kFrame);
    renderPlanes.push_back(render.data() + c * kFrame);
    scratchPlanes.push_back(scratch.data() + c * kFrame);
    outputPlanes.push_back(output.data() + c * kFrame);
  }
  uint64_t frame = 0;
  const auto step = [&] {
    const uint64_t at = (frame++ % kFrames) * kFrame * channels;
    for (uint64_t i = 0; i < kFrame; ++i) {
      for (uint32_t c = 0; c < channels; ++c) {
        capture[c * kFrame + i] = signals.mic[at + i * channels + c];
        render[c * kFrame + i] = signals.far[at + i * channels + c];
      }
    }
    module->set_stream_delay_ms(10);
    module->ProcessReverseStream(renderPlanes.data(), stream, stream, scratchPlanes.data());
    module->ProcessStream(capturePlanes.data(), stream, stream, outputPlanes.data());
    benchmark::DoNotOptimize(output.data());
  };
  for (uint64_t i = 0; i < 2 * kFrames; ++i) step();
  const uint64_t allocationsBefore = bench_support::AllocationCount();
  for (auto _ : state) step();
  state.counters["allocs"] =
      bench_support::AllocationsPerIteration(allocationsBefore, state);
}
BENCHMARK(BM_ModuleDirect)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
