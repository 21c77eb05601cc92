// The per-buffer work of the RTP audio client's device callbacks on one 10 ms stereo 48 kHz
// buffer: the capture path's copy into its own buffer with the gains (when gains are not 1.0),
// the conversion of a PCM16 device buffer into the float stream buffer, and the echo reference's
// append and drain; beside a memcpy of the same bytes, and a plain multiply loop for the gains.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ingest/audio/directions/channel_gains.h"
#include "ingest/audio/processing/echo_reference_ring.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace {

// Measures each callback step on one buffer of 480 frames, which is 960 interleaved samples or
// 3840 bytes as float, and follows it with a plain loop or memcpy that moves the same amount.
// Buffers, formats and gains are prepared once; the timed loops repeat just the work done per
// device buffer. Throughput is counted in float bytes throughout, so the figures of a step and its
// reference compare directly.
constexpr uint64_t kFrames = 480;
constexpr uint32_t kChannels = 2;
constexpr uint64_t kSamples = kFrames * kChannels;

std::vector<float> Tone() {
  std::vector<float> samples(kSamples);
  // A sawtooth from -0.5 to about 0.49 that repeats every 97 samples, so the data is neither
  // silent nor constant.
  for (uint64_t i = 0; i < kSamples; ++i) samples[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
  return samples;
}

void BM_CaptureCopyWithGains(benchmark::State& state) {
  const auto format = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, 48000, kChannels);
  std::vector<float> device = Tone();
  media::AudioBufferPtr view(format);
  media::AudioBufferPtr stream(format, kFrames);
  Media::ChannelGains gains;
  gains.SetChannels(kChannels);
  const std::vector<float> values{-6.0f, -3.0f};
  gains.Set(values, false);
  for (auto _ : state) {
    // The view is pointed at the device memory again in each round, as part of the per-buffer
    // work; the sizes are in bytes, 960 * 4 = 3840.
    view->SetExternal(device.data(), kSamples * 4, kSamples * 4);
    stream->ResizeFrames(kFrames);
    stream->CopyFrames(*view, 0, 0, kFrames);
    // The count is in samples over both channels, 960 and not 480. The copy before it restores the
    // levels, so the gains don't build up from round to round.
    gains.Apply(reinterpret_cast<float*>(stream->GetData()), kSamples);
    benchmark::DoNotOptimize(stream->GetData());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSamples * 4));
}
BENCHMARK(BM_CaptureCopyWithGains);

void BM_ReferenceMemcpyAndMultiply(benchmark::State& state) {
  std::vector<float> device = Tone();
  std::vector<float> stream(kSamples);
  // The same gains as linear factors: 10^(-6/20) = 0.5011872 for the first channel and 10^(-3/20)
  // = 0.7079458 for the second.
  const float factors[kChannels] = {0.5011872f, 0.7079458f};
  for (auto _ : state) {
    // Without a fresh copy each round, the repeated multiplication would drive the samples toward
    // zero and into denormals, which can distort the timing.
    std::memcpy(stream.data(), device.data(), kSamples * 4);
    for (uint64_t i = 0; i < kSamples; ++i) stream[i] *= factors[i % kChannels];
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSamples * 4));
}
BENCHMARK(BM_ReferenceMemcpyAndMultiply);

void BM_CaptureConversionFromPcm16(benchmark::State& state) {
  const auto deviceFormat = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM16Fixed, 48000, kChannels);
  const auto streamFormat = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, 48000, kChannels);
  std::vector<int16_t> device(kSamples);
  // Spreads the values over the 16-bit range: i = 0 gives -32768 and i = 100 gives 33100 - 32768 =
  // 332. The subtraction is unsigned and may wrap, but the cast to int16_t keeps the low 16 bits,
  // which are the intended value.
  for (uint64_t i = 0; i < kSamples; ++i) device[i] = static_cast<int16_t>((i * 331) % 65536 - 32768);
  media::AudioBufferPtr view(deviceFormat);
  media::AudioBufferPtr stream(streamFormat, kFrames);
  for (auto _ : state) {
    view->SetExternal(device.data(), kSamples * 2, kSamples * 2);
    stream->ResizeFrames(kFrames);
    stream->CopyFrames(*view, 0, 0, kFrames);
    benchmark::DoNotOptimize(stream->GetData());
  }
  // Counts the 4-byte output samples, not the 2-byte input, to match the float memcpy used as the
  // reference.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSamples * 4));
}
BENCHMARK(BM_CaptureConversionFromPcm16);

void BM_ReferenceMemcpyOfTheFloatBuffer(benchmark::State& state) {
  std::vector<float> device = Tone();
  std::vector<float> stream(kSamples);
  for (auto _ : state) {
    std::memcpy(stream.data(), device.data(), kSamples * 4);
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSamples * 4));
}
BENCHMARK(BM_ReferenceMemcpyOfTheFloatBuffer);

void BM_EchoReferenceAppendAndConsume(benchmark::State& state) {
  Media::EchoReferenceRing ring;
  // Room for ten blocks, though each round appends one and then consumes one.
  ring.Reset(kSamples * 10);
  const std::vector<float> played = Tone();
  float sum = 0.0f;
  for (auto _ : state) {
    ring.Append(played.data(), kSamples);
    // Reading the last sample of the block into sum gives the drained data a use, and sum is kept
    // alive after the loop.
    ring.Consume(kSamples, [&](const float* block) { sum += block[kSamples - 1]; });
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSamples * 4));
}
BENCHMARK(BM_EchoReferenceAppendAndConsume);

void BM_ReferenceTwoMemcpys(benchmark::State& state) {
  const std::vector<float> played = Tone();
  // One copy in and one copy out stand for the append and the drain, without any ring bookkeeping.
  std::vector<float> ring(kSamples);
  std::vector<float> block(kSamples);
  for (auto _ : state) {
    std::memcpy(ring.data(), played.data(), kSamples * 4);
    std::memcpy(block.data(), ring.data(), kSamples * 4);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSamples * 4));
}
BENCHMARK(BM_ReferenceTwoMemcpys);

}  // namespace
