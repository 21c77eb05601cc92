// Resampling speed, stereo 32-bit float in blocks of 4096 frames (480 for the buffered one):
// every direct resampler at ratio 1.0 (locked into bypass, block copies) and at 1.0001, beside
// libsoxr's variable-rate mode called directly on the same data (quick recipe, as the soxr
// direct resampler sets it up) and memcpy; the buffered resampler's Push beside soxr_process in
// the same configuration; the fixed-ratio resampler that carries an echo reference between rates,
// 22.05 to 48 kHz in pieces of 10 ms, beside soxr_process at the same ratio and pieces (high
// quality recipe). Items are input samples (frames times channels).

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "media/dsp/resample/audio_resampler_direct.h"
#include "media/dsp/resample/audio_resampler_sox.h"
#include "media/dsp/resample/rational_resampler.h"

namespace {

constexpr uint32_t kChannels = 2;
constexpr uint64_t kBlock = 4096;
constexpr uint64_t kRoom = kBlock + 64;
const char* const kNames[] = {"Lin", "Bez2", "Bez3", "Chb44", "Bez3f", "Bez6", "Lg6", "Soxr"};

std::vector<float> Sine(uint64_t frames) {
  std::vector<float> signal(frames * kChannels);
  for (uint64_t n = 0; n < frames; ++n) {
    for (uint32_t c = 0; c < kChannels; ++c) {
      signal[n * kChannels + c] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * n / 48.0 + c));
    }
  }
  return signal;
}

double Ratio(const benchmark::State& state) { return state.range(1) == 0 ? 1.0 : 1.0001; }

// range(0): resampler type; range(1): 0 for ratio 1.0, 1 for 1.0001.
void BM_Direct(benchmark::State& state) {
  auto resampler = dsp::CreateAudioResamplerDirect(static_cast<int32_t>(state.range(0)));
  resampler->Init(1.1, 1.0, kChannels, true, 0);
  resampler->SetIoRatio(Ratio(state), 0);
  const std::vector<float> input = Sine(kBlock);
  std::vector<float> output(kRoom * kChannels);
  uint64_t used = 0, produced = 0;
  for (int i = 0; i < 64; ++i) resampler->Process(input.data(), kBlock, used, output.data(), kRoom, produced);
  for (auto _ : state) {
    resampler->Process(input.data(), kBlock, used, output.data(), kRoom, produced);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock * kChannels));
}

// libsoxr variable-rate, called directly: range(1) as above.
void BM_SoxrVariableRate(benchmark::State& state) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(0, SOXR_VR);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(1.1, 1.0, kChannels, &error, &io, &quality, &runtime);
  soxr_set_io_ratio(soxr, Ratio(state), 0);
  const std::vector<float> input = Sine(kBlock);
  std::vector<float> output(kRoom * kChannels);
  size_t used = 0, produced = 0;
  for (int i = 0; i < 64; ++i) soxr_process(soxr, input.data(), kBlock, &used, output.data(), kRoom, &produced);
  for (auto _ : state) {
    soxr_process(soxr, input.data(), kBlock, &used, output.data(), kRoom, &produced);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  soxr_delete(soxr);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock * kChannels));
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<float> input = Sine(kBlock);
  std::vector<float> output(kRoom * kChannels);
  for (auto _ : state) {
    std::memcpy(output.data(), input.data(), kBlock * kChannels * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock * kChannels));
}

constexpr uint64_t kPush = 480;

// The buffered resampler, 48 -> 44.1 kHz, fixed rate: Push, then take everything out.
void BM_BufferedPush(benchmark::State& state) {
  auto resampler = dsp::AudioResamplerSoX::Create();
  resampler->SetInputFormat(48000, kChannels, 32, true, false);
  resampler->SetOutputFormat(44100, kChannels, 32, true, false);
  resampler->Init(0, false, 2.0);
  const std::vector<float> input = Sine(kPush);
  for (auto _ : state) {
    resampler->Push(input.data(), kPush);
    resampler->ConsumeOutput(resampler->GetOutputFrames());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPush * kChannels));
}

// soxr_process at a fixed ratio (high-quality recipe, one thread) on pieces of `piece` frames
// into room for `room`.
void SoxrProcessPieces(benchmark::State& state, double inRate, double outRate, uint64_t piece, uint64_t room) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(4, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(inRate, outRate, kChannels, &error, &io, &quality, &runtime);
  const std::vector<float> input = Sine(piece);
  std::vector<float> output(room * kChannels);
  size_t used = 0, produced = 0;
  for (auto _ : state) {
    soxr_process(soxr, input.data(), piece, &used, output.data(), room, &produced);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  soxr_delete(soxr);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * piece * kChannels));
}

// soxr_process in the buffered resampler's configuration, into the same room.
void BM_BufferedReferenceSoxrProcess(benchmark::State& state) { SoxrProcessPieces(state, 48000, 44100, kPush, 485); }

constexpr uint32_t kPieceRate = 22050;
constexpr uint32_t kPieceOutRate = 48000;
constexpr uint64_t kPiece = 220;  // 10 ms at 22.05 kHz, as the processor passes it
constexpr uint64_t kPieceRoom = 2 * kPiece * kPieceOutRate / kPieceRate;

void BM_RationalPieces(benchmark::State& state) {
  dsp::RationalResampler resampler;
  if (!resampler.Init(kPieceRate, kPieceOutRate, kChannels)) {
    state.SkipWithError("the resampler refused 22.05 to 48 kHz");
    return;
  }
  const std::vector<float> input = Sine(kPiece);
  std::vector<float> output(resampler.MaxOutputFrames(kPiece) * kChannels);
  for (auto _ : state) {
    benchmark::DoNotOptimize(resampler.Process(input.data(), kPiece, output.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPiece * kChannels));
}

// soxr_process at the same ratio and pieces, with room for the bursts libsoxr hands on at a fixed
// ratio.
void BM_RationalPiecesReferenceSoxrProcess(benchmark::State& state) {
  SoxrProcessPieces(state, kPieceRate, kPieceOutRate, kPiece, 8 * kPieceRoom);
}

}  // namespace

BENCHMARK(BM_Direct)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}});
BENCHMARK(BM_SoxrVariableRate)->Args({7, 0})->Args({7, 1});
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_BufferedPush);
BENCHMARK(BM_BufferedReferenceSoxrProcess);
BENCHMARK(BM_RationalPieces);
BENCHMARK(BM_RationalPiecesReferenceSoxrProcess);
