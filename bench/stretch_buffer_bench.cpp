// The soxr stretch buffer: CPU time (one iteration) per second of stereo 48 kHz audio pushed in
// 5 ms packets and pulled in 10 ms periods, the producer's clock 100 ppm fast and the rate
// estimator on (as the ingest runs it), on a manual clock that the producer's and the consumer's
// transfers move in turn; for each resampling side with the Bez6 and the libsoxr engine, beside
// plain variable-rate soxr_process over the same data in the same packets (the reference for the
// libsoxr type: what the buffer adds is its locking, store, bookkeeping and ratio control).

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/metrics/registry.h"
#include "foundation/time/clock.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr uint64_t kPacket = kRate / 200;  // 5 ms
constexpr uint64_t kPeriod = kRate / 100;  // 10 ms
constexpr int kPacketsPerSecond = 200;
// The producer's packets and the consumer's periods in ticks of the clock, the producer 100 ppm
// fast.
constexpr uint64_t kPacketTicks = 49995;
constexpr uint64_t kPeriodTicks = 100000;

// One second of a 1 kHz tone in 5 ms planar packets, one after another.
std::vector<float> PlanarSecond() {
  std::vector<float> samples(kRate * kChannels);
  for (int packet = 0; packet < kPacketsPerSecond; ++packet) {
    for (uint64_t frame = 0; frame < kPacket; ++frame) {
      const double t = double(packet * kPacket + frame) / kRate;
      const float value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * t));
      for (uint32_t c = 0; c < kChannels; ++c) samples[packet * kPacket * kChannels + c * kPacket + frame] = value;
    }
  }
  return samples;
}

// range(0): 1 resamples on the pulling side, 0 on the pushing side; range(1): resampler type.
void BM_StretchBuffer(benchmark::State& state) {
  metrics::Registry registry;
  Network::RtpStreamSetup record;
  record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, kRate, kChannels);
  record.RecvDelay = 15;
  record.RecvDelayMax = 30;
  record.ResampleOnPull = static_cast<int32_t>(state.range(0));
  record.SyncParams.ResamplerType = static_cast<::RtpIoResamplerType>(state.range(1));
  record.RealIoRatioEnabled = true;
  record.Name = L"bench";
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  const std::shared_ptr<Media::ISyncStretchBuffer> buffer = Media::CreateSoxrStretchBuffer(registry, record);
  if (!buffer) {
    state.SkipWithError("the stretch buffer did not initialise");
    return;
  }
  const std::vector<float> second = PlanarSecond();
  std::vector<float> out(kPeriod * kChannels);
  uint64_t pushAt = clock.PerfCounter() + kPacketTicks, pullAt = clock.PerfCounter() + kPeriodTicks;
  int packet = 0;
  auto oneSecond = [&] {
    for (int transfers = 0; transfers < kPacketsPerSecond * 3 / 2; ++transfers) {
      if (pushAt <= pullAt) {
        clock.AdvanceTo(pushAt);
        uint64_t frames = kPacket;
        buffer->Push(second.data() + packet * kPacket * kChannels, frames);
        packet = (packet + 1) % kPacketsPerSecond;
        pushAt += kPacketTicks;
      } else {
        clock.AdvanceTo(pullAt);
        uint64_t frames = kPeriod;
        buffer->Pull(out.data(), frames);
        pullAt += kPeriodTicks;
      }
    }
  };
  for (int i = 0; i < 60; ++i) oneSecond();  // past the start, the rate measured
  for (auto _ : state) {
    oneSecond();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::string(state.range(0) ? "OnPull " : "OnPush ") + (state.range(1) == 7 ? "Soxr" : "Bez6"));
}

// libsoxr variable-rate over the same second in the same packets, called directly.
void BM_ReferenceSoxrProcess(benchmark::State& state) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(0, SOXR_VR);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(1.1, 1.0, kChannels, &error, &io, &quality, &runtime);
  soxr_set_io_ratio(soxr, 1.0001, 0);
  // Interleaved, as the buffer hands it to its resampler.
  const std::vector<float> planar = PlanarSecond();
  std::vector<float> second(planar.size());
  for (int packet = 0; packet < kPacketsPerSecond; ++packet) {
    for (uint64_t frame = 0; frame < kPacket; ++frame) {
      for (uint32_t c = 0; c < kChannels; ++c) {
        second[(packet * kPacket + frame) * kChannels + c] = planar[packet * kPacket * kChannels + c * kPacket + frame];
      }
    }
  }
  std::vector<float> out(2 * kPacket * kChannels);
  size_t used = 0, produced = 0;
  for (auto _ : state) {
    for (int packet = 0; packet < kPacketsPerSecond; ++packet) {
      soxr_process(soxr, second.data() + packet * kPacket * kChannels, kPacket, &used, out.data(), 2 * kPacket,
                   &produced);
    }
    benchmark::DoNotOptimize(out.data());
  }
  soxr_delete(soxr);
}

}  // namespace

BENCHMARK(BM_StretchBuffer)->ArgsProduct({{0, 1}, {5, 7}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceSoxrProcess)->Unit(benchmark::kMicrosecond);
