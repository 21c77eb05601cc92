// Audio buffer costs beside their references in the same run: a pooled buffer made and released
// beside std::make_shared of the same size, and 10 ms of 48 kHz stereo 16-bit audio read out as
// float through the buffer beside the bare conversion kernel. The process environment exists, as
// in the program, so buffers are counted as they are there.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/element_convert.h"
#include "foundation/environment/environment.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/impl/library_init_term.h"

namespace {

constexpr uint64_t kFrames = 480;  // 10 ms at 48 kHz
constexpr uint32_t kChannels = 2;

const media::AudioFormatPtr& Stereo16() {
  static const media::AudioFormatPtr format =
      std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM16Fixed, 48000, kChannels);
  return format;
}

void BM_PooledBufferMakeRelease(benchmark::State& state) {
  for (auto _ : state) {
    media::AudioBufferPtr buffer(Stereo16(), kFrames);
    benchmark::DoNotOptimize(buffer->GetData());
  }
}

void BM_MakeSharedSameSize(benchmark::State& state) {
  const size_t bytes = sizeof(media::AudioBuffer) + kFrames * kChannels * sizeof(int16_t);
  for (auto _ : state) {
    auto block = std::make_shared<std::vector<uint8_t>>(bytes);
    benchmark::DoNotOptimize(block->data());
  }
}

void BM_ReadFloatThroughBuffer(benchmark::State& state) {
  media::AudioBufferPtr buffer(Stereo16(), kFrames);
  auto* samples = reinterpret_cast<int16_t*>(buffer->GetData());
  for (uint64_t i = 0; i < kFrames * kChannels; ++i) samples[i] = static_cast<int16_t>(i * 37);
  std::vector<float> out(kFrames * kChannels);
  for (auto _ : state) {
    benchmark::DoNotOptimize(buffer->ReadFloat(out.data(), kChannels, false));
    benchmark::ClobberMemory();
  }
}

void BM_ReadFloatBareKernel(benchmark::State& state) {
  std::vector<int16_t> samples(kFrames * kChannels);
  for (uint64_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37);
  std::vector<float> out(samples.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(convert::ConvertSamplesToFloat32(out.data(), samples.data(), kFrames, kChannels, 16, false));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_PooledBufferMakeRelease);
BENCHMARK(BM_MakeSharedSameSize);
BENCHMARK(BM_ReadFloatThroughBuffer);
BENCHMARK(BM_ReadFloatBareKernel);

}  // namespace

int main(int argc, char** argv) {
  // The program holds the environment and the media library for its whole run.
  {
    EnvironmentUser user;
    GetEnvironment(&user);
  }
  int result = 0;
  {
    const media::impl::LibraryInitTerm library;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  // Stops the environment's threads before the process exits.
  ReleaseEnvironment();
  return result;
}
