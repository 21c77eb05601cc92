// One ASIO buffer switch at 8 channels x 256 frames of 32-bit float: the shared device's block
// processing (sources into the mix, planes, driver halves, capture planes, interleaving, sinks),
// with the stream at the driver rate and with a 48 kHz stream on a 44.1 kHz driver (resampled
// per channel), beside a per-channel memcpy of the same bytes (every channel in and out). The
// counter "allocs" is the heap allocations per switch, which must be 0.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audiodevs/asio/audio_capture_device_asio.h"
#include "audiodevs/asio/audio_playback_device_asio.h"
#include "foundation/time/clock.h"
#include "audiodevs/backends/asio/asio_driver_config.h"
#include "audiodevs/backends/asio/asio_host.h"
#include "audiodevs/backends/asio/simulated_asio_driver.h"
#include "support/allocation_counter.h"

namespace {

constexpr uint32_t kChannels = 8;
constexpr uint32_t kFrames = 256;

asio::SimulatedAsioDriverConfig Driver(double rate) {
  asio::SimulatedAsioDriverConfig config;
  config.Key = L"bench";
  config.Inputs = kChannels;
  config.Outputs = kChannels;
  config.InputTypes = {asio::ASIOSTFloat32LSB};
  config.OutputTypes = {asio::ASIOSTFloat32LSB};
  config.SampleRate = rate;
  return config;
}

// range(0): the driver rate (the stream is 48 kHz).
void BM_AsioBufferSwitch(benchmark::State& state) {
  foundation::ManualClock clock;  // the driver's own thread waits; the benchmark runs the blocks
  foundation::ScopedClock clockScope(clock);
  asio::ScopedAsioDrivers drivers({Driver(static_cast<double>(state.range(0)))});
  media::AudioDeviceInitSettingsASIO settings;
  settings.Name = L"bench";
  settings.Format = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, kChannels);
  settings.PeriodSizeSamples = kFrames;
  settings.ChannelRanges = {{0, kChannels - 1}};
  std::vector<float> source(kChannels * 512, 0.25f);
  media::AudioPlaybackDeviceAsio playback;
  media::AudioCaptureDeviceAsio capture;
  playback.SetDataCallback([&](uint8_t* data, size_t bytes) {
    std::memcpy(data, source.data(), bytes);
    return bytes;
  });
  capture.SetDataCallback([](const uint8_t* data, size_t) { benchmark::DoNotOptimize(data); });
  if (!playback.Init(settings).IsOk() || !capture.Init(settings).IsOk() || !playback.Start().IsOk() ||
      !capture.Start().IsOk()) {
    state.SkipWithError("the devices did not start");
    return;
  }
  auto* driver = dynamic_cast<asio::SimulatedAsioDriver*>(asio::GetLoadedDriver());
  for (int i = 0; i < 64; ++i) driver->RunBlock();
  const uint64_t before = bench_support::AllocationCount();
  for (auto _ : state) driver->RunBlock();
  state.counters["allocs"] = bench_support::AllocationsPerIteration(before, state);
  state.SetLabel(state.range(0) == 48000 ? "same rate" : "48 kHz stream on 44.1 kHz driver");
}
BENCHMARK(BM_AsioBufferSwitch)->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

// The reference: each channel's block copied in and out once.
void BM_PerChannelMemcpy(benchmark::State& state) {
  std::vector<float> from(kChannels * kFrames, 0.25f);
  std::vector<float> to(kChannels * kFrames);
  for (auto _ : state) {
    for (int direction = 0; direction < 2; ++direction) {
      for (uint32_t c = 0; c < kChannels; ++c) {
        std::memcpy(to.data() + c * kFrames, from.data() + c * kFrames, kFrames * sizeof(float));
      }
    }
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PerChannelMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
