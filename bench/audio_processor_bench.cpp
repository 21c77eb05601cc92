// CPU per 10 ms frame of echo cancellation at 16 and 48 kHz, mono and stereo: through the
// synchronous processor (the engine in the caller's thread), through the asynchronous processor
// (the engine on a background worker; process CPU time, every thread, with each frame waiting for
// the one before so that none is skipped), each fed device blocks of one 10 ms frame, 256 or 960
// frames as the RTP audio client feeds it, and the webrtc-audio-processing 0.3 module called
// directly on 10 ms frames with the same components. The counter "frame" is the CPU time per
// 10 ms frame of audio; "allocs" the heap allocations per iteration in the calling thread and the
// worker.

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

constexpr uint64_t kSeconds = 1;  // of signal, used round and round

// One second of far end (noise shaped like speech's spectrum slope) and of microphone: the far
// end 10 ms late at half level plus noise at -50 dBFS, interleaved.
struct Signals {
  std::vector<float> far;
  std::vector<float> mic;
  uint64_t frames = 0;
};

Signals MakeSignals(uint32_t rate, uint32_t channels) {
  std::mt19937 random(49);
  std::normal_distribution<float> normal(0.0f, 0.1f);
  std::normal_distribution<float> noise(0.0f, 0.00316f);
  Signals signals;
  signals.frames = kSeconds * rate;
  const uint64_t late = rate / 100;
  std::vector<float> mono(signals.frames);
  float low = 0.0f;
  for (float& sample : mono) sample = low = 0.9f * low + normal(random);
  signals.far.resize(signals.frames * channels);
  signals.mic.resize(signals.frames * channels);
  for (uint64_t i = 0; i < signals.frames; ++i) {
    const float echo = i >= late ? 0.5f * mono[i - late] : 0.0f;
    for (uint32_t c = 0; c < channels; ++c) {
      signals.far[i * channels + c] = mono[i];
      signals.mic[i * channels + c] = echo + noise(random);
    }
  }
  return signals;
}

// Copies `frames` frames of the signal from frame `at` on, wrapping at its end.
void CopyWrapped(const std::vector<float>& signal, uint64_t signalFrames, uint32_t channels, uint64_t at,
                 uint64_t frames, float* target) {
  for (uint64_t done = 0; done < frames;) {
    const uint64_t from = (at + done) % signalFrames;
    const uint64_t count = std::min(frames - done, signalFrames - from);
    std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(from * channels), count * channels,
                target + done * channels);
    done += count;
  }
}

Media::AudioProcessing::AudioProcessorSettings Settings(uint32_t rate, uint32_t channels,
                                                        Media::AudioProcessing::ProcessorMode mode) {
  Media::AudioProcessing::AudioProcessorSettings settings;
  const media::AudioFormat format(media::AudioCodecType::PCM32Float, rate, channels);
  settings.captureFormat = settings.renderFormat = settings.outputFormat = format;
  settings.residualEchoDetector = false;
  settings.echoCanceller = true;
  settings.streamDelayMs = 10;
  settings.mode = mode;
  settings.skipWhenBusy = false;
  return settings;
}

// One device block through the processor as the RTP audio client hands it over: its frames,
// taken piece by piece until the processor has taken them all or takes nothing.
void ProcessBlock(Media::AudioProcessing::IAudioProcessor& processor, media::AudioBuffer& capture,
                  const media::AudioBuffer& render) {
  const uint64_t frames = capture.GetNumFrames();
  for (uint64_t processed = 0; processed < frames;) {
    const uint64_t done = processor.Process(capture, render, capture, frames - processed);
    if (done == 0) break;
    processed += done;
  }
}

// CPU time per 10 ms frame of audio, from the frames an iteration processes.
benchmark::Counter PerFrame(uint64_t blockFrames, uint32_t rate) {
  return benchmark::Counter(static_cast<double>(blockFrames) / (rate / 100.0),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// range(0): rate; range(1): channels; range(2): the device block in frames, 0 for one 10 ms frame.
void RunProcessor(benchmark::State& state, Media::AudioProcessing::ProcessorMode mode) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto channels = static_cast<uint32_t>(state.range(1));
  const uint64_t block = state.range(2) == 0 ? rate / 100 : static_cast<uint64_t>(state.range(2));
  const Signals signals = MakeSignals(rate, channels);
  Media::AudioProcessing::AudioProcessorSettings settings = Settings(rate, channels, mode);
  settings.backgroundWorker = std::make_shared<os::BackgroundWorker>(L"bench");
  settings.backgroundWorker->Start(2, 0, 0);
  const std::unique_ptr<Media::AudioProcessing::IAudioProcessor> processor =
      Media::AudioProcessing::CreateProcessor(settings);
  const auto format = std::make_shared<media::AudioFormat>(settings.captureFormat);
  std::vector<float> capture(block * channels);
  std::vector<float> render(block * channels);
  media::AudioBufferPtr captureBuffer = media::AudioBufferPtr::FromFloat(format, capture.data(), block, block);
  media::AudioBufferPtr renderBuffer = media::AudioBufferPtr::FromFloat(format, render.data(), block, block);
  uint64_t at = 0;
  const auto step = [&] {
    CopyWrapped(signals.mic, signals.frames, channels, at, block, capture.data());
    CopyWrapped(signals.far, signals.frames, channels, at, block, render.data());
    at = (at + block) % signals.frames;
    ProcessBlock(*processor, *captureBuffer, *renderBuffer);
  };
  // The canceller converges, the worker has its tables.
  for (uint64_t frames = 0; frames < 2 * signals.frames; frames += block) step();
  processor->Stop();
  const uint64_t allocationsBefore = bench_support::AllocationCount();
  for (auto _ : state) step();
  processor->Stop();
  state.counters["allocs"] = bench_support::AllocationsPerIteration(allocationsBefore, state);
  state.counters["frame"] = PerFrame(block, rate);
  settings.backgroundWorker->Stop();
}

void ProcessorArgs(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"rate", "channels", "block"});
  for (int64_t rate : {16000, 48000}) {
    for (int64_t channels : {1, 2}) {
      for (int64_t block : {0, 256, 960}) benchmark->Args({rate, channels, block});
    }
  }
}

void BM_SyncProcessor(benchmark::State& state) { RunProcessor(state, Media::AudioProcessing::ProcessorMode::Sync); }
BENCHMARK(BM_SyncProcessor)->Apply(ProcessorArgs)->Unit(benchmark::kMicrosecond);

void BM_AsyncProcessor(benchmark::State& state) { RunProcessor(state, Media::AudioProcessing::ProcessorMode::Async); }
BENCHMARK(BM_AsyncProcessor)->Apply(ProcessorArgs)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The module as the engine sets it up, called directly on planar 10 ms frames. range(0): rate;
// range(1): channels.
void BM_ModuleDirect(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto channels = static_cast<uint32_t>(state.range(1));
  const uint64_t frameSize = rate / 100;
  const Signals signals = MakeSignals(rate, channels);
  webrtc::Config config;
  config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  const std::unique_ptr<webrtc::AudioProcessing> module(webrtc::AudioProcessing::Create(config));
  const webrtc::StreamConfig stream(static_cast<int>(rate), static_cast<int>(channels));
  webrtc::ProcessingConfig processing;
  processing.input_stream() = processing.output_stream() = stream;
  processing.reverse_input_stream() = processing.reverse_output_stream() = stream;
  module->Initialize(processing);
  module->echo_cancellation()->enable_metrics(true);
  module->echo_cancellation()->Enable(true);
  module->high_pass_filter()->Enable(true);

  std::vector<float> capture(frameSize * channels), render(frameSize * channels), scratch(frameSize * channels),
      output(frameSize * channels);
  std::vector<float*> capturePlanes, renderPlanes, scratchPlanes, outputPlanes;
  for (uint32_t c = 0; c < channels; ++c) {
    capturePlanes.push_back(capture.data() + c * frameSize);
    renderPlanes.push_back(render.data() + c * frameSize);
    scratchPlanes.push_back(scratch.data() + c * frameSize);
    outputPlanes.push_back(output.data() + c * frameSize);
  }
  uint64_t frame = 0;
  const uint64_t frames = signals.frames / frameSize;
  const auto step = [&] {
    const uint64_t at = (frame++ % frames) * frameSize * channels;
    for (uint64_t i = 0; i < frameSize; ++i) {
      for (uint32_t c = 0; c < channels; ++c) {
        capture[c * frameSize + i] = signals.mic[at + i * channels + c];
        render[c * frameSize + i] = signals.far[at + i * channels + c];
      }
    }
    module->set_stream_delay_ms(10);
    module->ProcessReverseStream(renderPlanes.data(), stream, stream, scratchPlanes.data());
    module->ProcessStream(capturePlanes.data(), stream, stream, outputPlanes.data());
    benchmark::DoNotOptimize(output.data());
  };
  for (uint64_t i = 0; i < 2 * frames; ++i) step();
  const uint64_t allocationsBefore = bench_support::AllocationCount();
  for (auto _ : state) step();
  state.counters["allocs"] = bench_support::AllocationsPerIteration(allocationsBefore, state);
  state.counters["frame"] = PerFrame(frameSize, rate);
}
BENCHMARK(BM_ModuleDirect)
    ->ArgNames({"rate", "channels"})
    ->ArgsProduct({{16000, 48000}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
