// The audio processors with signals that the capture's frames do not cut evenly: a far end and an
// output at other rates than the capture, and capture buffers that change their length while the
// asynchronous processor runs. An engine that numbers what passes shows where every sample went.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "foundation/workers/background_worker.h"
#include "ingest/audio/processing/audio_processor_factory.h"
#include "ingest/audio/processing/engine/audio_processor_engine.h"
#include "ingest/audio/processing/frames/module_format.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "support/counting_debug_log.h"
#include "support/gate.h"
#include "support/least_on_interval.h"

namespace Media::AudioProcessing {
namespace {

constexpr uint32_t kCaptureRate = 48000;
constexpr uint64_t kCaptureFrame = kCaptureRate / 100;

// Sample n of a numbered stream: exact in float and never 0, which is silence.
float Numbered(uint64_t n) { return static_cast<float>(n + 1) / (1 << 20); }
int64_t NumberOf(float sample) { return std::lround(std::fabs(sample) * (1 << 20)) - 1; }

uint64_t FrameOf(uint32_t rate) { return rate / 100; }

// An engine that keeps the first channel of the capture and the far end of every frame it is
// handed. Its output is negated, so that a frame that reaches the caller positive went out
// unprocessed: the capture where the output has the capture's rate, else a numbered stream of its
// own.
class NumberingEngine final : public IAudioProcessorEngine {
 public:
  explicit NumberingEngine(const AudioProcessorSettings& settings)
      : _captureFrame(FrameOf(settings.captureFormat.GetSampleFreq())),
        _renderFrame(FrameOf(settings.renderFormat.GetSampleFreq())),
        _outputFrame(FrameOf(settings.outputFormat.GetSampleFreq())) {}

  ErrInfo Configure(const AudioProcessorSettings&) override { return ERR_INFO("NumberingEngine::Configure"); }
  void Process(const float* const* capture, const float* const* render, float* const* output) override {
    std::lock_guard lock(_mutex);
    _capture.insert(_capture.end(), capture[0], capture[0] + _captureFrame);
    _render.insert(_render.end(), render[0], render[0] + _renderFrame);
    for (uint64_t i = 0; i < _outputFrame; ++i) {
      output[0][i] = _outputFrame == _captureFrame ? -capture[0][i] : -Numbered(_written++);
    }
  }
  IntervalStatistic* GetStatistic() override { return nullptr; }

  std::vector<float> Capture() const {
    std::lock_guard lock(_mutex);
    return _capture;
  }
  std::vector<float> Render() const {
    std::lock_guard lock(_mutex);
    return _render;
  }

 private:
  const uint64_t _captureFrame;
  const uint64_t _renderFrame;
  const uint64_t _outputFrame;
  mutable std::mutex _mutex;
  std::vector<float> _capture;
  std::vector<float> _render;
  uint64_t _written = 0;
};

// How a numbered stream arrived: its silence, the samples of the wrong sign (capture that went
// out unprocessed), where a number did not follow the one before (a sample misplaced, lost or
// twice), and the last number.
struct Arrival {
  uint64_t silence = 0;
  uint64_t wrongSign = 0;
  std::vector<int64_t> jumps;  // the number of samples skipped (negative: back) at each break
  int64_t last = -1;
};
Arrival Follow(const std::vector<float>& stream, float sign) {
  Arrival arrival;
  for (const float sample : stream) {
    if (sample == 0.0f) {
      ++arrival.silence;
      continue;
    }
    if ((sample > 0) != (sign > 0)) {
      ++arrival.wrongSign;
      continue;
    }
    const int64_t number = NumberOf(sample);
    if (number != arrival.last + 1) arrival.jumps.push_back(number - arrival.last - 1);
    arrival.last = number;
  }
  return arrival;
}

std::string Describe(const Arrival& arrival) {
  testing::Message text;
  text << "silence " << arrival.silence << ", wrong sign " << arrival.wrongSign << ", last " << arrival.last
       << ", breaks";
  for (size_t i = 0; i < arrival.jumps.size() && i < 8; ++i) text << " " << arrival.jumps[i];
  if (arrival.jumps.size() > 8) text << " ... (" << arrival.jumps.size() << ")";
  return text.GetString();
}

// A mono float buffer of the caller's.
struct CallerBuffer {
  CallerBuffer(uint32_t rate, uint64_t capacity)
      : format(std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, rate, 1)),
        samples(capacity) {}
  // A view of the first `frames` samples.
  media::AudioBufferPtr View(uint64_t frames) {
    return media::AudioBufferPtr::FromFloat(format, samples.data(), samples.size(), frames);
  }

  media::AudioFormatPtr format;
  std::vector<float> samples;
};

// One caller buffer through the processor as the client passes it: the first `block` frames of
// `capture` with the first `renderFrames` of `render` as far end, into the first `outFrames` of
// `output`, which are appended to `received`. The worker is then let finish, as if it kept up.
void PassBuffer(IAudioProcessor& processor, CallerBuffer& capture, uint64_t block, CallerBuffer& render,
                uint64_t renderFrames, CallerBuffer& output, uint64_t outFrames, std::vector<float>& received) {
  const media::AudioBufferPtr captureView = capture.View(block);
  const media::AudioBufferPtr renderView = render.View(renderFrames);
  media::AudioBufferPtr outputView = output.View(outFrames);
  for (uint64_t done = 0; done < block;) {
    const uint64_t taken = processor.Process(*captureView, *renderView, *outputView, block - done);
    ASSERT_GT(taken, 0u);
    done += taken;
  }
  received.insert(received.end(), output.samples.begin(), output.samples.begin() + static_cast<std::ptrdiff_t>(outFrames));
  processor.Stop();
}

// Frames at `rate` in the first `captureFrames` frames of the capture: each caller buffer spans
// what lies between two such counts, so that the buffers add up exactly.
uint64_t FramesAt(uint32_t rate, uint64_t captureFrames) { return captureFrames * rate / kCaptureRate; }

// The asynchronous processor's latency, in frames at the capture rate, after a fresh start with
// buffers of `block` frames.
uint64_t AsyncLatency(uint64_t block) { return kCaptureFrame * (1 + (block + kCaptureFrame - 1) / kCaptureFrame); }

AudioProcessorSettings Settings(ProcessorMode mode, uint32_t renderRate, uint32_t outputRate) {
  AudioProcessorSettings settings;
  settings.captureFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, kCaptureRate, 1);
  settings.renderFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, renderRate, 1);
  settings.outputFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, outputRate, 1);
  settings.mode = mode;
  return settings;
}

class AudioProcessorStreamsTest : public ::testing::Test {
 protected:
  AudioProcessorStreamsTest() { worker_->Start(2, 2, 0); }  // as the client starts its worker
  ~AudioProcessorStreamsTest() override { worker_->Stop(); }

  // The processor around a numbering engine, which `engine` then points at.
  std::unique_ptr<IAudioProcessor> Make(AudioProcessorSettings settings, NumberingEngine*& engine) {
    settings.backgroundWorker = worker_;
    auto numbering = std::make_unique<NumberingEngine>(settings);
    engine = numbering.get();
    std::unique_ptr<IAudioProcessor> processor = CreateProcessorWith(settings, std::move(numbering));
    EXPECT_TRUE(processor->Configure(settings).IsOk());
    return processor;
  }

  ScopedCountingDebugLog log_;
  const std::shared_ptr<os::BackgroundWorker> worker_ = std::make_shared<os::BackgroundWorker>(L"StreamsTest");
};

TEST_F(AudioProcessorStreamsTest, AFarEndAndAnOutputAtOtherRatesPassEverySampleOnceAndInOrder) {
  struct Rates {
    uint32_t render;
    uint32_t output;
  };
  const Rates rates[] = {{44100, 48000}, {32000, 48000}, {16000, 48000},
                         {48000, 44100}, {44100, 16000}, {48000, 48000}};
  constexpr uint64_t kSeconds = 4;
  for (const ProcessorMode mode : {ProcessorMode::Sync, ProcessorMode::Async}) {
    for (const Rates& rate : rates) {
      for (const uint64_t block : {uint64_t{256}, uint64_t{100}, uint64_t{441}, uint64_t{960}}) {
        SCOPED_TRACE(testing::Message() << (mode == ProcessorMode::Sync ? "sync" : "async") << ", far end "
                                        << rate.render << " Hz, output " << rate.output << " Hz, blocks of " << block);
        NumberingEngine* engine = nullptr;
        const std::unique_ptr<IAudioProcessor> processor = Make(Settings(mode, rate.render, rate.output), engine);
        CallerBuffer capture(kCaptureRate, block);
        CallerBuffer render(rate.render, block);
        CallerBuffer output(rate.output, block);
        std::vector<float> received;
        const uint64_t total = kSeconds * kCaptureRate / block * block;
        for (uint64_t at = 0; at < total; at += block) {
          const uint64_t farFrom = FramesAt(rate.render, at);
          const uint64_t farFrames = FramesAt(rate.render, at + block) - farFrom;
          const uint64_t outFrames = FramesAt(rate.output, at + block) - FramesAt(rate.output, at);
          for (uint64_t i = 0; i < block; ++i) capture.samples[i] = Numbered(at + i);
          for (uint64_t i = 0; i < farFrames; ++i) render.samples[i] = Numbered(farFrom + i);
          PassBuffer(*processor, capture, block, render, farFrames, output, outFrames, received);
        }
        const uint64_t frames = total / kCaptureFrame;

        // The far end at the engine: every sample once and in order, a few late at most.
        const Arrival far = Follow(engine->Render(), 1.0f);
        EXPECT_TRUE(far.jumps.empty() && far.wrongSign == 0) << "far end: " << Describe(far);
        EXPECT_LE(far.silence, 2u) << "far end: " << Describe(far);
        EXPECT_EQ(static_cast<uint64_t>(far.last + 1) + far.silence, frames * FrameOf(rate.render));

        // The engine's output at the caller: the same, after the processor's latency.
        const uint64_t lateFrames = (mode == ProcessorMode::Sync ? kCaptureFrame : AsyncLatency(block)) / kCaptureFrame;
        const Arrival out = Follow(received, -1.0f);
        EXPECT_TRUE(out.jumps.empty() && out.wrongSign == 0) << "output: " << Describe(out);
        EXPECT_GE(out.silence, lateFrames * FrameOf(rate.output)) << "output: " << Describe(out);
        EXPECT_LE(out.silence, lateFrames * FrameOf(rate.output) + 2) << "output: " << Describe(out);
        EXPECT_EQ(static_cast<uint64_t>(out.last + 1) + out.silence, FramesAt(rate.output, total));
      }
    }
  }
}

// A band-limited signal: a few tones below 35 % of `band` Hz, which a resampling to a rate of at
// least `band` keeps whole, so that its ideal resampling is the same sum taken at other times.
class Tones {
 public:
  Tones(double band, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (Tone& tone : _tones) tone = {100.0 + uniform(random) * (0.35 * band - 100.0), uniform(random) * 6.28};
  }
  double At(double seconds) const {
    double sum = 0.0;
    for (const Tone& tone : _tones) sum += 0.08 * std::sin(2.0 * std::numbers::pi * tone.hz * seconds + tone.phase);
    return sum;
  }

 private:
  struct Tone {
    double hz = 0.0;
    double phase = 0.0;
  };
  Tone _tones[6];
};

// An engine that keeps the first channel of the far end of every frame and hands out the capture
// negated, each plane 10 ms in the format the module works it in.
class ResampledEngine final : public IAudioProcessorEngine {
 public:
  explicit ResampledEngine(const AudioProcessorSettings& settings) { (void)Configure(settings); }

  ErrInfo Configure(const AudioProcessorSettings& settings) override {
    std::lock_guard lock(_mutex);
    _captureFrame = FrameOf(settings.captureFormat.GetSampleFreq());
    _renderFrame = FrameOf(ModuleFormat(settings.renderFormat, settings.captureFormat).GetSampleFreq());
    _outputFrame = FrameOf(ModuleFormat(settings.outputFormat, settings.captureFormat).GetSampleFreq());
    return ERR_INFO("ResampledEngine::Configure");
  }
  void Process(const float* const* capture, const float* const* render, float* const* output) override {
    std::lock_guard lock(_mutex);
    _render.insert(_render.end(), render[0], render[0] + _renderFrame);
    for (uint64_t i = 0; i < _outputFrame; ++i) output[0][i] = i < _captureFrame ? -capture[0][i] : 0.0f;
  }
  IntervalStatistic* GetStatistic() override { return nullptr; }

  std::vector<float> Render() const {
    std::lock_guard lock(_mutex);
    return _render;
  }

 private:
  mutable std::mutex _mutex;
  uint64_t _captureFrame = 0;
  uint64_t _renderFrame = 0;
  uint64_t _outputFrame = 0;
  std::vector<float> _render;
};

// How a stream at `rate` follows the ideal `sign` x `tones` after the delay that fits it best:
// the delay, and from 50 ms past it to the end the worst 10 ms piece's error against the signal
// and the samples of silence.
struct Match {
  double delayMs = 0.0;
  double worstDb = 0.0;
  uint64_t zeros = 0;
};
Match Compare(const std::vector<float>& got, uint32_t rate, const Tones& tones, double sign, double maxDelayMs) {
  const auto ideal = [&](double sample) { return sign * tones.At(sample / rate); };
  const size_t settle = rate / 20;
  const size_t window = rate / 10;
  const size_t maxLag = static_cast<size_t>(maxDelayMs * rate / 1000);
  if (got.size() < maxLag + settle + window) return {0.0, 0.0, got.size()};
  // The delay: the best whole sample over a tenth of a second, then its fraction.
  std::vector<double> reference(got.size());
  for (size_t j = 0; j < got.size(); ++j) reference[j] = ideal(static_cast<double>(j));
  const auto errorAt = [&](auto&& value, size_t from, size_t length) {
    double error = 0.0;
    for (size_t j = from; j < from + length; ++j) error += (got[j] - value(j)) * (got[j] - value(j));
    return error;
  };
  size_t lag = 0;
  double best = HUGE_VAL;
  for (size_t candidate = 0; candidate <= maxLag; ++candidate) {
    const double error = errorAt([&](size_t j) { return reference[j - candidate]; }, candidate + settle, window);
    if (error < best) best = error, lag = candidate;
  }
  const auto fractional = [&](double delay) {
    return errorAt([&](size_t j) { return ideal(static_cast<double>(j) - delay); }, lag + settle, window / 4);
  };
  const double delay =
      test_support::LeastOnInterval(fractional, static_cast<double>(lag) - 1.0, static_cast<double>(lag) + 1.0, 25);
  Match match{1000.0 * delay / rate, -HUGE_VAL, 0};
  const size_t piece = rate / 100;
  for (size_t from = lag + settle; from + piece <= got.size(); from += piece) {
    double error = 0.0, signal = 0.0;
    for (size_t j = from; j < from + piece; ++j) {
      const double value = ideal(static_cast<double>(j) - delay);
      error += (got[j] - value) * (got[j] - value);
      signal += value * value;
      if (got[j] == 0.0f) ++match.zeros;
    }
    match.worstDb = std::max(match.worstDb, 10.0 * std::log10(std::max(error, 1e-30) / signal));
  }
  return match;
}

TEST_F(AudioProcessorStreamsTest, AFarEndAndAnOutputOffTheModulesFramesAreResampledWholeAndInStep) {
  constexpr uint64_t kSeconds = 2;
  struct Rates {
    uint32_t capture;
    uint32_t signal;  // of the far end and the output
  };
  // Signals below the capture, and above a capture at 22.05 or 11.025 kHz, whose frames of 220
  // and 110 samples are not 10 ms.
  const Rates pairs[] = {{48000, 22050}, {48000, 11025}, {44100, 22050}, {44100, 11025}, {22050, 48000}, {11025, 44100}};
  for (const ProcessorMode mode : {ProcessorMode::Sync, ProcessorMode::Async}) {
    for (const Rates& rates : pairs) {
      const uint32_t captureRate = rates.capture;
      const uint32_t rate = rates.signal;
      for (const uint64_t block : {uint64_t{100}, uint64_t{960}}) {
        SCOPED_TRACE(testing::Message() << (mode == ProcessorMode::Sync ? "sync" : "async") << ", capture "
                                        << captureRate << " Hz, far end and output " << rate << " Hz, blocks of "
                                        << block);
        AudioProcessorSettings settings = Settings(mode, rate, rate);
        settings.captureFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, captureRate, 1);
        settings.backgroundWorker = worker_;
        auto resampled = std::make_unique<ResampledEngine>(settings);
        const ResampledEngine& engine = *resampled;
        const std::unique_ptr<IAudioProcessor> processor = CreateProcessorWith(settings, std::move(resampled));
        ASSERT_TRUE(processor->Configure(settings).IsOk());

        // Tones that both rates carry.
        const double band = std::min(rate, captureRate);
        const Tones far(band, 7), near(band, 11);
        const auto at = [&](uint64_t captureFrames) { return captureFrames * rate / captureRate; };
        CallerBuffer capture(captureRate, block), render(rate, at(block) + 1), output(rate, at(block) + 1);
        std::vector<float> received;
        const uint64_t total = kSeconds * captureRate / block * block;
        for (uint64_t from = 0; from < total; from += block) {
          const uint64_t farFrom = at(from);
          const uint64_t frames = at(from + block) - farFrom;
          for (uint64_t i = 0; i < block; ++i) {
            capture.samples[i] = static_cast<float>(near.At(static_cast<double>(from + i) / captureRate));
          }
          for (uint64_t i = 0; i < frames; ++i) {
            render.samples[i] = static_cast<float>(far.At(static_cast<double>(farFrom + i) / rate));
          }
          PassBuffer(*processor, capture, block, render, frames, output, frames, received);
        }

        // The far end at the engine, at the capture rate: whole and in step from a few ms on.
        const std::vector<float> reference = engine.Render();
        EXPECT_EQ(reference.size(), total / FrameOf(captureRate) * FrameOf(captureRate));
        const Match farEnd = Compare(reference, captureRate, far, 1.0, 20.0);
        EXPECT_LT(farEnd.worstDb, -60.0) << "far end, " << farEnd.delayMs << " ms late";
        EXPECT_LT(farEnd.delayMs, 4.0);
        EXPECT_EQ(farEnd.zeros, 0u);
        // The output at the caller: the processed capture, whole and in step after the
        // processor's latency, frames of the capture's (and a little for the resampler).
        const uint64_t captureFrame = FrameOf(captureRate);
        const uint64_t latencyFrames = mode == ProcessorMode::Sync ? 1 : 1 + (block + captureFrame - 1) / captureFrame;
        const Match out = Compare(received, rate, near, -1.0, 10.0 * static_cast<double>(latencyFrames) + 10.0);
        EXPECT_LT(out.worstDb, -60.0) << "output, " << out.delayMs << " ms late";
        EXPECT_EQ(out.zeros, 0u);
      }
    }
  }
}

// One capture buffer of `block` frames of the numbered capture from frame `at` on, through the
// processor in place as the client passes it; what comes out is appended to `received`.
void Feed(IAudioProcessor& processor, CallerBuffer& buffer, uint64_t at, uint64_t block,
          std::vector<float>& received) {
  for (uint64_t i = 0; i < block; ++i) buffer.samples[i] = Numbered(at + i);
  const media::AudioBufferPtr view = buffer.View(block);
  for (uint64_t done = 0; done < block;) {
    const uint64_t taken = processor.Process(*view, *view, *view, block - done);
    ASSERT_GT(taken, 0u);
    done += taken;
  }
  received.insert(received.end(), buffer.samples.begin(), buffer.samples.begin() + static_cast<std::ptrdiff_t>(block));
}

// A run of capture buffers of changing length: `blockAt(index, frame)` is the length of the
// buffer of that index, which starts at that frame of the capture.
struct BlockChange {
  const char* name;
  std::function<uint64_t(uint64_t, uint64_t)> blockAt;
  uint64_t finalBlock;
  int64_t latencyChanges;  // log lines
  bool shortens;           // a shorter latency drops the outputs due next
  uint64_t seconds = 10;   // of capture
};

TEST_F(AudioProcessorStreamsTest, TheAsyncProcessorFollowsTheCapturesBlockAndProcessesEveryFrame) {
  // Off the frames' grid: the first longer buffer ends a frame and begins the next ones.
  const uint64_t change = 3 * kCaptureRate + 100;
  const auto from = [change](uint64_t before, uint64_t after) {
    return [=](uint64_t, uint64_t frame) { return frame < change ? before : after; };
  };
  // A buffer of 960 frames now and then among buffers of 256: the latency grows once and stays.
  const auto longEvery = [](uint64_t buffers) {
    return [=](uint64_t index, uint64_t) -> uint64_t { return index % buffers == buffers - 1 ? 960 : 256; };
  };
  const BlockChange cases[] = {
      {"256 then 960", from(256, 960), 960, 1, false},
      {"100 then 960", from(100, 960), 960, 1, false},
      {"960 then 256", from(960, 256), 256, 1, true},
      {"480 then 481", from(480, 481), 481, 1, false},
      {"256 with 960 every 300 ms", longEvery(56), 960, 1, false},
      {"256 with 960 every 0.6 s", longEvery(112), 960, 1, false},
      {"256 with 960 every 1.0 s", longEvery(188), 960, 1, false},
      // Longer than a shorter latency waits at first: once shortened too early, it waits longer.
      {"256 with 960 every 6 s", longEvery(1126), 960, 3, true, 40},
  };
  for (const BlockChange& test : cases) {
    SCOPED_TRACE(test.name);
    log_.Log().Clear();
    NumberingEngine* engine = nullptr;
    const std::unique_ptr<IAudioProcessor> processor =
        Make(Settings(ProcessorMode::Async, kCaptureRate, kCaptureRate), engine);
    CallerBuffer buffer(kCaptureRate, 960);
    std::vector<float> received;
    uint64_t at = 0;
    for (uint64_t index = 0; at < test.seconds * kCaptureRate; ++index) {
      const uint64_t block = test.blockAt(index, at);
      Feed(*processor, buffer, at, block, received);
      processor->Stop();  // the worker keeps up
      at += block;
    }

    // Every frame reached the engine, once and in order.
    const Arrival processed = Follow(engine->Capture(), 1.0f);
    EXPECT_TRUE(processed.jumps.empty() && processed.silence == 0) << Describe(processed);
    EXPECT_EQ(static_cast<uint64_t>(processed.last + 1), at / kCaptureFrame * kCaptureFrame);
    // None went out unprocessed, and the output ends as late as after a fresh start with the last
    // block: what a longer latency inserted is silence, what a shorter one dropped is a break.
    const Arrival out = Follow(received, -1.0f);
    EXPECT_EQ(out.wrongSign, 0u) << Describe(out);
    EXPECT_EQ(!out.jumps.empty(), test.shortens) << Describe(out);
    EXPECT_EQ(at - static_cast<uint64_t>(out.last + 1), AsyncLatency(test.finalBlock)) << Describe(out);
    EXPECT_EQ(log_.Log().CountContaining(L"the processed audio now goes out"),
              static_cast<size_t>(test.latencyChanges));
  }
}

TEST_F(AudioProcessorStreamsTest, BuffersLongerThanTheProcessorWorksAheadAreProcessedWholeAndSaidOnce) {
  NumberingEngine* engine = nullptr;
  const std::unique_ptr<IAudioProcessor> processor =
      Make(Settings(ProcessorMode::Async, kCaptureRate, kCaptureRate), engine);
  // A second and a half, one after the other, the worker given no time between them.
  const uint64_t block = 3 * kCaptureRate / 2;
  CallerBuffer buffer(kCaptureRate, block);
  std::vector<float> received;
  uint64_t at = 0;
  for (; at < 6 * kCaptureRate; at += block) Feed(*processor, buffer, at, block, received);
  processor->Stop();

  const Arrival processed = Follow(engine->Capture(), 1.0f);
  EXPECT_TRUE(processed.jumps.empty() && processed.silence == 0) << Describe(processed);
  EXPECT_EQ(static_cast<uint64_t>(processed.last + 1), at);
  // Every frame went out processed, as late as after a buffer of a second.
  const Arrival out = Follow(received, -1.0f);
  EXPECT_TRUE(out.jumps.empty() && out.wrongSign == 0) << Describe(out);
  EXPECT_EQ(at - static_cast<uint64_t>(out.last + 1), AsyncLatency(kCaptureRate)) << Describe(out);
  EXPECT_EQ(log_.Log().CountContaining(L"longer than the processor works ahead"), 1u);
}

TEST_F(AudioProcessorStreamsTest, AShorterLatencyWaitsUntilTheWorkerIsDoneWithTheOutputsItDrops) {
  const auto worker = std::make_shared<os::BackgroundWorker>(L"OneThread");
  worker->Start(1, 0, 0);  // a held task holds the processor's jobs too
  AudioProcessorSettings settings = Settings(ProcessorMode::Async, kCaptureRate, kCaptureRate);
  settings.backgroundWorker = worker;
  const std::unique_ptr<IAudioProcessor> processor =
      CreateProcessorWith(settings, std::make_unique<NumberingEngine>(settings));
  CallerBuffer buffer(kCaptureRate, 960);
  std::vector<float> received;
  uint64_t at = 0;
  for (; at < kCaptureRate; at += 960) {
    Feed(*processor, buffer, at, 960, received);
    processor->Stop();
  }
  // Shorter buffers for longer than a shorter latency waits for, while the worker is held: the
  // frames the shorter latency would drop are still queued all along.
  test_support::Gate held;
  worker->Post(&held, [&held] { held.Enter(); });
  ASSERT_TRUE(held.WaitEntered());
  for (const uint64_t end = at + 6 * kCaptureRate; at < end; at += 256) Feed(*processor, buffer, at, 256, received);
  EXPECT_EQ(log_.Log().CountContaining(L"the processed audio now goes out"), 0u);
  held.Release();
  processor->Stop();
  // Once the worker is done with them, the first frame shortens it.
  for (const uint64_t end = at + kCaptureRate; at < end; at += 256) {
    Feed(*processor, buffer, at, 256, received);
    processor->Stop();
  }
  EXPECT_EQ(log_.Log().CountContaining(L"the processed audio now goes out 20 ms after it, 30 ms before"), 1u);
  const Arrival out = Follow(received, -1.0f);
  EXPECT_EQ(at - static_cast<uint64_t>(out.last + 1), AsyncLatency(256)) << Describe(out);
  worker->Stop();
}

}  // namespace
}  // namespace Media::AudioProcessing
