// Sample conversion speed, scalar and dispatched (best instruction set), beside memcpy of the
// same buffer. Sizes are those of the 32-bit float side: 4 KiB, 256 KiB and 64 MiB. Bytes per
// second count that buffer once, so a ratio to memcpy reads directly.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "convert/channels/layout_convert.h"
#include "convert/sample_run.h"
#include "convert/simd_level.h"

namespace {

using convert::SampleFormat;

const int64_t kSizes[] = {4 << 10, 256 << 10, 64 << 20};

// Source samples in range for every format: a ramp through full scale.
std::vector<uint8_t> Source(SampleFormat format, size_t count) {
  std::vector<float> ramp(count);
  for (size_t i = 0; i < count; ++i) ramp[i] = static_cast<float>(static_cast<int64_t>(i % 2001) - 1000) / 1000.0f;
  std::vector<uint8_t> out(count * convert::BytesPerSample(format));
  convert::ConvertSampleRun(out.data(), format, ramp.data(), SampleFormat::Float32, count);
  return out;
}

const char* LevelName(convert::SimdLevel level) {
  switch (level) {
    case convert::SimdLevel::Scalar: return "scalar";
    case convert::SimdLevel::Sse2: return "sse2";
    case convert::SimdLevel::Avx2: return "avx2";
    case convert::SimdLevel::Avx512: return "avx512";
  }
  return "?";
}

// range(0): float-side bytes; range(1): 0 scalar, 1 dispatched (best level), 2 AVX2 where the
// best is higher, so that a wider path shows beside the one it replaces.
void SetLevel(benchmark::State& state) {
  const convert::SimdLevel level = state.range(1) == 0   ? convert::SimdLevel::Scalar
                                   : state.range(1) == 1 ? convert::BestSupportedSimdLevel()
                                                         : convert::SimdLevel::Avx2;
  convert::SetSimdLevelForTesting(level);
  state.SetLabel(LevelName(convert::ActiveSimdLevel()));
}

template <SampleFormat kTo, SampleFormat kFrom>
void BM_Run(benchmark::State& state) {
  SetLevel(state);
  const size_t count = static_cast<size_t>(state.range(0)) / 4;
  const std::vector<uint8_t> src = Source(kFrom, count);
  std::vector<uint8_t> dst(count * convert::BytesPerSample(kTo));
  const convert::SampleRunFn run = convert::GetSampleRunConverter(kTo, kFrom);
  for (auto _ : state) {
    run(dst.data(), src.data(), count);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Deinterleave8ChannelFloat(benchmark::State& state) {
  SetLevel(state);
  const size_t count = static_cast<size_t>(state.range(0)) / 4;
  const std::vector<uint8_t> src = Source(SampleFormat::Float32, count);
  std::vector<float> dst(count);
  for (auto _ : state) {
    convert::ConvertInterleavedToPlanarFloat32(dst.data(), src.data(), count / 8, 8, 32, true);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Levels(benchmark::internal::Benchmark* b) {
  for (const int64_t size : kSizes) {
    b->Args({size, 0});
    b->Args({size, 1});
    if (convert::BestSupportedSimdLevel() > convert::SimdLevel::Avx2) b->Args({size, 2});
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const int64_t size : kSizes) b->Arg(size);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_Run<SampleFormat::Float32, SampleFormat::Int16>)->Name("BM_S16ToF32")->Apply(Levels);
BENCHMARK(BM_Run<SampleFormat::Int16, SampleFormat::Float32>)->Name("BM_F32ToS16")->Apply(Levels);
BENCHMARK(BM_Run<SampleFormat::Float32, SampleFormat::Int24>)->Name("BM_S24ToF32")->Apply(Levels);
BENCHMARK(BM_Run<SampleFormat::Int24, SampleFormat::Float32>)->Name("BM_F32ToS24")->Apply(Levels);
BENCHMARK(BM_Deinterleave8ChannelFloat)->Apply(Levels);
