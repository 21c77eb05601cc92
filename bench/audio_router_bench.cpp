// One 10 ms block (480 frames at 48 kHz) through a routing driver's two routers: 8 stereo
// playback devices mixed into 16 physical channels, then the 16 channels handed back to 8
// stereo capture devices, beside a plain loop doing the same additions on the same buffers.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audiodevs/routers/audio_router.h"

namespace {

// Stereo members feed an interleaved 16-channel block and are then fed from it, once through the
// routers and once through bare loops in which device d has channels 2d and 2d + 1. Both
// benchmarks use the same member types and sizes, so their times differ by what the routers cost
// beyond the loops.
constexpr uint32_t kChannels = 16;
constexpr uint32_t kFrames = 480;
constexpr uint32_t kDevices = kChannels / 2;

class Source final : public media::IPlaybackRoutingMember {
 public:
  uint32_t PullFrames(float* data, uint32_t frames) noexcept override {
    // The copy needs frames to be at most kFrames, as samples holds 480 stereo frames, 960 floats.
    std::memcpy(data, samples.data(), size_t{frames} * 2 * sizeof(float));
    return frames;
  }
  std::vector<float> samples = std::vector<float>(size_t{kFrames} * 2, 0.25f);
};

class Sink final : public media::ICaptureRoutingMember {
 public:
  bool PushFrames(const float* data, uint32_t frames) noexcept override {
    std::memcpy(samples.data(), data, size_t{frames} * 2 * sizeof(float));
    return true;
  }
  std::vector<float> samples = std::vector<float>(size_t{kFrames} * 2);
};

void BM_Routers(benchmark::State& state) {
  media::AudioRoutingConfig config;
  config.Stereo = true;
  media::AudioPlaybackRouter playback(config, L"Bench", kChannels, 48000, kFrames);
  media::AudioCaptureRouter capture(config, L"Bench", kChannels, 48000, kFrames);
  // Both vectors get their full size here and never grow, since InitDevice is given the addresses
  // of their elements and a reallocation would leave those dangling.
  std::vector<Source> sources(kDevices);
  std::vector<Sink> sinks(kDevices);
  uint32_t d = 0;
  for (const auto& [name, info] : playback.GetRoutingDevices()) {
    if (!playback.InitDevice(&sources[d], info).IsOk() || !capture.InitDevice(&sinks[d], info).IsOk()) {
      state.SkipWithError("init failed");
      return;
    }
    ++d;
  }
  std::vector<float> block(size_t{kFrames} * kChannels);
  for (auto _ : state) {
    std::memset(block.data(), 0, block.size() * sizeof(float));
    playback.MixPlayback(block.data(), kFrames);
    capture.DistributeCapture(block.data(), kFrames);
    benchmark::DoNotOptimize(sinks[kDevices - 1].samples.data());
  }
}
BENCHMARK(BM_Routers)->Unit(benchmark::kMicrosecond);

// The same pulls, additions, zeroing and pushes written as plain loops over the stereo pairs.
void BM_PlainLoop(benchmark::State& state) {
  std::vector<Source> sources(kDevices);
  std::vector<Sink> sinks(kDevices);
  std::vector<float> scratch(size_t{kFrames} * 2);
  std::vector<float> block(size_t{kFrames} * kChannels);
  for (auto _ : state) {
    std::memset(block.data(), 0, block.size() * sizeof(float));
    for (uint32_t d = 0; d < kDevices; ++d) {
      sources[d].PullFrames(scratch.data(), kFrames);
      for (uint32_t f = 0; f < kFrames; ++f) {
        // Device 3 at frame 2 writes to 2 * 16 + 6 = 38 and then 39. Each channel gets one source,
        // so after the memset the block ends up holding 0.25 throughout.
        block[f * kChannels + 2 * d] += scratch[2 * f] * 1.0f;
        block[f * kChannels + 2 * d + 1] += scratch[2 * f + 1] * 1.0f;
      }
    }
    for (uint32_t d = 0; d < kDevices; ++d) {
      // The pushes are built by addition too, so what the device before left in scratch must be
      // cleared first.
      std::memset(scratch.data(), 0, scratch.size() * sizeof(float));
      for (uint32_t f = 0; f < kFrames; ++f) {
        scratch[2 * f] += block[f * kChannels + 2 * d] * 1.0f;
        scratch[2 * f + 1] += block[f * kChannels + 2 * d + 1] * 1.0f;
      }
      sinks[d].PushFrames(scratch.data(), kFrames);
    }
    benchmark::DoNotOptimize(sinks[kDevices - 1].samples.data());
  }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so an executable can hold this line in one source file only.
BENCHMARK_MAIN();
