// The audio processors without the module's own processing: the copy-through rules, the frame
// accumulation of requests of any length (inside canary-guarded caller buffers), the one- and
// two-frame delays of the synchronous and asynchronous processor, and the asynchronous
// processor's hand-over to a busy worker and its Stop.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/time/clock.h"
#include "foundation/workers/background_worker.h"
#include "ingest/audio/processing/audio_processor_factory.h"
#include "ingest/audio/processing/frames/copy_through.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "support/counting_debug_log.h"
#include "support/gate.h"

namespace Media::AudioProcessing {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint64_t kFramesPerMs = kRate / 1000;

TEST(CopyThroughTest, ChannelCountsDecideWhatIsCopied) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> capture;
    uint32_t outputChannels;
    std::vector<std::vector<float>> expected;  // empty: nothing copied
  };
  const Case cases[] = {
      {"stereo to mono averages", {{1.0f, 0.5f}, {0.0f, -0.5f}}, 1, {{0.5f, 0.0f}}},
      {"mono to stereo repeats", {{0.25f, -1.0f}}, 2, {{0.25f, -1.0f}, {0.25f, -1.0f}}},
      {"equal counts copy", {{0.1f, 0.2f}, {0.3f, 0.4f}}, 2, {{0.1f, 0.2f}, {0.3f, 0.4f}}},
      {"three to two copies nothing", {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}, 2, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<const float*> in;
    for (const std::vector<float>& plane : test.capture) in.push_back(plane.data());
    std::vector<std::vector<float>> out(test.outputChannels, std::vector<float>(2, 9.0f));
    std::vector<float*> outPlanes;
    for (std::vector<float>& plane : out) outPlanes.push_back(plane.data());
    const bool copied = CopyThroughPlanes(in.data(), static_cast<uint32_t>(in.size()), outPlanes.data(),
                                          test.outputChannels, 2);
    EXPECT_EQ(copied, !test.expected.empty());
    EXPECT_EQ(out, test.expected.empty() ? std::vector<std::vector<float>>(test.outputChannels, {9.0f, 9.0f})
                                         : test.expected);
  }
  // The same memory in and out: nothing to do.
  std::vector<float> plane{0.5f, 0.25f};
  float* same[] = {plane.data()};
  EXPECT_FALSE(CopyThroughPlanes(same, 1, same, 1, 2));
}

// Interleaved float samples the processor reads and writes in place, with canaries behind the
// last frame that must survive every call.
class GuardedBuffer {
 public:
  static constexpr float kCanary = -777.0f;
  static constexpr size_t kGuard = 64;

  GuardedBuffer(uint32_t channels, uint64_t frames)
      : _format(std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, kRate, channels)),
        _samples(frames * channels + kGuard, kCanary),
        _buffer(media::AudioBufferPtr::FromFloat(_format, _samples.data(), frames, frames)) {}

  float* Samples() { return _samples.data(); }
  media::AudioBuffer& Buffer() { return *_buffer; }
  bool CanariesIntact() const {
    for (size_t i = _samples.size() - kGuard; i < _samples.size(); ++i) {
      if (_samples[i] != kCanary) return false;
    }
    return true;
  }

 private:
  media::AudioFormatPtr _format;
  std::vector<float> _samples;
  media::AudioBufferPtr _buffer;
};

// A distinct value for every sample of a mono stream.
float Ramp(uint64_t frame) { return static_cast<float>(frame % 100000) * 1e-5f + 0.001f; }

AudioProcessorSettings MonoSettings(ProcessorMode mode, EngineType engine) {
  AudioProcessorSettings settings;
  const media::AudioFormat mono(media::AudioCodecType::PCM32Float, kRate, 1);
  settings.captureFormat = mono;
  settings.renderFormat = mono;
  settings.outputFormat = mono;
  settings.mode = mode;
  settings.engineType = engine;
  return settings;
}

// Runs `totalMs` of a ramp through the processor in requests of `requestMs`, as the RTP audio
// client does (again with what is left until the buffer is done); returns the output.
std::vector<float> RunRamp(IAudioProcessor& processor, int32_t requestMs, int32_t totalMs) {
  std::vector<float> output;
  uint64_t frame = 0;
  for (int32_t done = 0; done < totalMs; done += requestMs) {
    const uint64_t frames = requestMs * kFramesPerMs;
    GuardedBuffer capture(1, frames);
    GuardedBuffer render(1, frames);
    for (uint64_t i = 0; i < frames; ++i) capture.Samples()[i] = render.Samples()[i] = Ramp(frame + i);
    int32_t processed = 0;
    while (processed < requestMs) {
      const int32_t taken = processor.Process(capture.Buffer(), render.Buffer(), capture.Buffer(), requestMs - processed);
      if (taken == 0) break;
      processed += taken;
    }
    EXPECT_EQ(processed, requestMs);
    EXPECT_TRUE(capture.CanariesIntact() && render.CanariesIntact()) << "request of " << requestMs << " ms";
    output.insert(output.end(), capture.Samples(), capture.Samples() + frames);
    frame += frames;
  }
  return output;
}

// The output is the input `delayMs` late, silence before; the first sample that is not names
// itself.
void ExpectDelayed(const std::vector<float>& output, int32_t delayMs) {
  const uint64_t delay = delayMs * kFramesPerMs;
  for (uint64_t i = 0; i < output.size(); ++i) {
    const float expected = i < delay ? 0.0f : Ramp(i - delay);
    ASSERT_EQ(output[i], expected) << "at frame " << i;
  }
}

class AudioProcessorTest : public ::testing::Test {
 protected:
  AudioProcessorTest() { worker_->Start(2, 0, 0); }
  ~AudioProcessorTest() override { worker_->Stop(); }

  ScopedCountingDebugLog log_;
  const std::shared_ptr<os::BackgroundWorker> worker_ = std::make_shared<os::BackgroundWorker>(L"AudioProcessorTest");
};

TEST_F(AudioProcessorTest, RequestsOfAnyLengthComeOutOneOrTwoFramesLate) {
  struct Case {
    const char* name;
    ProcessorMode mode;
    EngineType engine;
    int32_t delayMs;
  };
  const Case cases[] = {
      {"sync, bypass engine type", ProcessorMode::Sync, EngineType::Bypass, 10},
      {"sync, module with every switch off", ProcessorMode::Sync, EngineType::WebRTC3, 10},
      {"async, no engine", ProcessorMode::Async, EngineType::None, 20},
      {"async, module with every switch off", ProcessorMode::Async, EngineType::WebRTC3, 20},
  };
  for (const Case& test : cases) {
    for (const int32_t requestMs : {5, 10, 20, 25}) {
      SCOPED_TRACE(std::string(test.name) + ", requests of " + std::to_string(requestMs) + " ms");
      AudioProcessorSettings settings = MonoSettings(test.mode, test.engine);
      settings.residualEchoDetector = false;
      settings.echoCanceller = false;
      settings.backgroundWorker = worker_;
      settings.skipWhenBusy = false;  // every frame is processed: the delay is exact
      const std::unique_ptr<IAudioProcessor> processor = CreateProcessor(settings);
      ASSERT_TRUE(processor->Configure(settings).IsOk());
      ExpectDelayed(RunRamp(*processor, requestMs, 200), test.delayMs);
      processor->Stop();
    }
  }
}

TEST_F(AudioProcessorTest, AStereoCaptureReachesAMonoOutputAveraged) {
  for (const ProcessorMode mode : {ProcessorMode::Sync, ProcessorMode::Async}) {
    AudioProcessorSettings settings = MonoSettings(mode, EngineType::None);
    settings.captureFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, kRate, 2);
    settings.backgroundWorker = worker_;
    const std::unique_ptr<IAudioProcessor> processor = CreateProcessor(settings);
    GuardedBuffer capture(2, 480);
    GuardedBuffer render(1, 480);
    GuardedBuffer output(1, 480);
    for (int round = 0; round < 3; ++round) {
      for (uint64_t i = 0; i < 480; ++i) {
        capture.Samples()[2 * i] = 0.5f;
        capture.Samples()[2 * i + 1] = -0.25f;
      }
      ASSERT_EQ(processor->Process(capture.Buffer(), render.Buffer(), output.Buffer(), 10), 10);
    }
    EXPECT_EQ(output.Samples()[0], 0.125f);
    EXPECT_EQ(output.Samples()[479], 0.125f);
    EXPECT_TRUE(output.CanariesIntact());
  }
}

// Holds one of the worker's threads until the gate is released.
void Hold(os::BackgroundWorker& worker, test_support::Gate& gate) {
  worker.Post(&gate, [&gate] { gate.Enter(); });
  ASSERT_TRUE(gate.WaitEntered());
}

TEST(AudioProcessorAsyncTest, ABusyWorkerPassesFramesThroughCountsThemAndStopWaitsForItsJobs) {
  foundation::ManualClock clock;  // the worker's minute report follows it
  const foundation::ScopedClock scoped(clock);
  ScopedCountingDebugLog log;
  log.Log().SetLogStreamState(L"AudioProcessor", true);  // the engine counts its frames
  const auto worker = std::make_shared<os::BackgroundWorker>(L"Busy");
  worker->Start(1, 0, 0);  // one thread: a blocked task keeps the processor's jobs waiting

  AudioProcessorSettings settings = MonoSettings(ProcessorMode::Async, EngineType::WebRTC3);
  settings.backgroundWorker = worker;
  // The echo canceller alone, which leaves a ramp changed: an unchanged frame was not processed.
  settings.residualEchoDetector = false;
  const std::unique_ptr<IAudioProcessor> processor = CreateProcessor(settings);

  // The minute report only looks back once its first period is recorded.
  test_support::Gate first;
  Hold(*worker, first);
  first.Release();

  test_support::Gate blocker;
  Hold(*worker, blocker);
  // Frame 0 goes to the worker and waits there; frames 1 to 6 find it busy and pass through.
  const std::vector<float> output = RunRamp(*processor, 10, 70);
  const uint64_t frame = 10 * kFramesPerMs;
  for (uint64_t f = 2; f < 7; ++f) {
    // Frame f - 2 comes out in frame f: frame 0 still unprocessed from the spare set.
    for (uint64_t i = 0; i < frame; ++i) {
      ASSERT_EQ(output[f * frame + i], Ramp((f - 2) * frame + i)) << "frame " << f << " sample " << i;
    }
  }

  // The job posted before is still queued: Stop returns once it has run.
  blocker.Release();
  processor->Stop();
  IntervalStatistic* statistic = processor->GetStatistic();
  ASSERT_NE(statistic, nullptr);
  EXPECT_EQ(statistic->TakeSnapshot(false).steps, 1);

  // The skips reach the worker's minute report.
  clock.AdvanceMs(60'000);
  test_support::Gate report;
  Hold(*worker, report);
  report.Release();
  worker->Stop();
  EXPECT_TRUE(log.Log().HasLineContaining(L"Error: BufferProcessingTimeout=6"));
}

}  // namespace
}  // namespace Media::AudioProcessing
