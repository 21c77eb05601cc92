// The audio processors without the module's own processing: the copy-through rules, the frame
// accumulation of device buffers of any length (inside canary-guarded caller buffers) with the
// fixed latency of the synchronous and the asynchronous processor, the asynchronous processor
// processing every frame of long buffers, and its hand-over to a busy worker and its Stop.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/time/clock.h"
#include "foundation/workers/background_worker.h"
#include "ingest/audio/processing/audio_processor_factory.h"
#include "ingest/audio/processing/frames/copy_through.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "support/allocation_counter.h"
#include "support/counting_debug_log.h"
#include "support/gate.h"

namespace Media::AudioProcessing {
namespace {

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

  GuardedBuffer(uint32_t rate, uint32_t channels, uint64_t frames)
      : _format(std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, rate, channels)),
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

AudioProcessorSettings MonoSettings(ProcessorMode mode, EngineType engine, uint32_t rate = 48000) {
  AudioProcessorSettings settings;
  const media::AudioFormat mono(media::AudioCodecType::PCM32Float, rate, 1);
  settings.captureFormat = mono;
  settings.renderFormat = mono;
  settings.outputFormat = mono;
  settings.mode = mode;
  settings.engineType = engine;
  return settings;
}

// One device buffer through the processor into `output`, as the RTP audio client passes it:
// again with what is left until the buffer is done.
void ProcessBuffer(IAudioProcessor& processor, const media::AudioBuffer& capture, const media::AudioBuffer& render,
                   media::AudioBuffer& output) {
  const uint64_t frames = capture.GetNumFrames();
  uint64_t processed = 0;
  while (processed < frames) {
    const uint64_t taken = processor.Process(capture, render, output, frames - processed);
    if (taken == 0) break;
    processed += taken;
  }
  EXPECT_EQ(processed, frames);
}

// The same in place, as the client passes it.
void ProcessBuffer(IAudioProcessor& processor, media::AudioBuffer& capture, const media::AudioBuffer& render) {
  ProcessBuffer(processor, capture, render, capture);
}

// Runs `buffers` device buffers of `blockFrames` frames of a ramp through the processor, the far
// end the same ramp; returns the output. `between` runs after each buffer.
template <typename Between>
std::vector<float> RunRamp(IAudioProcessor& processor, uint32_t rate, uint64_t blockFrames, uint64_t buffers,
                           Between between) {
  std::vector<float> output;
  GuardedBuffer capture(rate, 1, blockFrames);
  GuardedBuffer render(rate, 1, blockFrames);
  for (uint64_t b = 0; b < buffers; ++b) {
    for (uint64_t i = 0; i < blockFrames; ++i) capture.Samples()[i] = render.Samples()[i] = Ramp(b * blockFrames + i);
    ProcessBuffer(processor, capture.Buffer(), render.Buffer());
    EXPECT_TRUE(capture.CanariesIntact() && render.CanariesIntact()) << "buffer " << b;
    output.insert(output.end(), capture.Samples(), capture.Samples() + blockFrames);
    between();
  }
  return output;
}

std::vector<float> RunRamp(IAudioProcessor& processor, uint32_t rate, uint64_t blockFrames, uint64_t buffers) {
  return RunRamp(processor, rate, blockFrames, buffers, [] {});
}

// The output is the input `latency` frames late, silence before; the first sample that is not
// names itself.
void ExpectDelayed(const std::vector<float>& output, uint64_t latency) {
  for (uint64_t i = 0; i < output.size(); ++i) {
    const float expected = i < latency ? 0.0f : Ramp(i - latency);
    ASSERT_EQ(output[i], expected) << "at frame " << i;
  }
}

// The processors' latency in frames: one 10 ms frame synchronously; one frame plus the buffer
// rounded up to whole frames asynchronously.
uint64_t LatencyOf(ProcessorMode mode, uint32_t rate, uint64_t blockFrames) {
  const uint64_t frame = rate / 100;
  if (mode == ProcessorMode::Sync) return frame;
  return frame * (1 + (blockFrames + frame - 1) / frame);
}

class AudioProcessorTest : public ::testing::Test {
 protected:
  AudioProcessorTest() { worker_->Start(2, 0, 0); }
  ~AudioProcessorTest() override { worker_->Stop(); }

  ScopedCountingDebugLog log_;
  const std::shared_ptr<os::BackgroundWorker> worker_ = std::make_shared<os::BackgroundWorker>(L"AudioProcessorTest");
};

TEST_F(AudioProcessorTest, BuffersOfAnyLengthComeOutWholeAndInOrderAfterTheFixedLatency) {
  struct Engine {
    const char* name;
    ProcessorMode mode;
    EngineType engine;
  };
  const Engine engines[] = {
      {"sync, bypass engine type", ProcessorMode::Sync, EngineType::Bypass},
      {"sync, module with every switch off", ProcessorMode::Sync, EngineType::WebRTC3},
      {"async, no engine", ProcessorMode::Async, EngineType::None},
      {"async, module with every switch off", ProcessorMode::Async, EngineType::WebRTC3},
  };
  // Device blocks: 2.5 ms Opus frames, 10 ms at 44.1 kHz, powers of two, 20 and 40 ms.
  const uint64_t blocks[] = {120, 128, 220, 256, 441, 512, 960, 1920};
  for (const Engine& test : engines) {
    for (const uint32_t rate : {48000u, 44100u}) {
      for (const uint64_t block : blocks) {
        SCOPED_TRACE(std::string(test.name) + ", " + std::to_string(rate) + " Hz, blocks of " +
                     std::to_string(block) + " frames");
        AudioProcessorSettings settings = MonoSettings(test.mode, test.engine, rate);
        settings.residualEchoDetector = false;
        settings.echoCanceller = false;
        settings.backgroundWorker = worker_;
        settings.skipWhenBusy = false;  // every frame is processed: the output is exact
        const std::unique_ptr<IAudioProcessor> processor = CreateProcessor(settings);
        ASSERT_TRUE(processor->Configure(settings).IsOk());
        // At least 400 ms, and the latency three times over.
        const uint64_t buffers = std::max<uint64_t>(rate * 4 / 10 / block, 3 * LatencyOf(test.mode, rate, block) / block);
        ExpectDelayed(RunRamp(*processor, rate, block, buffers), LatencyOf(test.mode, rate, block));
        processor->Stop();
      }
    }
  }
}

TEST_F(AudioProcessorTest, AStereoCaptureReachesAMonoOutputAveraged) {
  for (const ProcessorMode mode : {ProcessorMode::Sync, ProcessorMode::Async}) {
    AudioProcessorSettings settings = MonoSettings(mode, EngineType::None);
    settings.captureFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2);
    settings.backgroundWorker = worker_;
    const std::unique_ptr<IAudioProcessor> processor = CreateProcessor(settings);
    GuardedBuffer capture(48000, 2, 480);
    GuardedBuffer render(48000, 1, 480);
    GuardedBuffer output(48000, 1, 480);
    for (int round = 0; round < 3; ++round) {
      for (uint64_t i = 0; i < 480; ++i) {
        capture.Samples()[2 * i] = 0.5f;
        capture.Samples()[2 * i + 1] = -0.25f;
      }
      ASSERT_EQ(processor->Process(capture.Buffer(), render.Buffer(), output.Buffer(), 480), 480u);
    }
    EXPECT_EQ(output.Samples()[0], 0.125f);
    EXPECT_EQ(output.Samples()[479], 0.125f);
    EXPECT_TRUE(output.CanariesIntact());
  }
}

// The echo canceller alone, which leaves a ramp changed: an unchanged frame was not processed.
AudioProcessorSettings CancellerSettings(const std::shared_ptr<os::BackgroundWorker>& worker) {
  AudioProcessorSettings settings = MonoSettings(ProcessorMode::Async, EngineType::WebRTC3);
  settings.backgroundWorker = worker;
  settings.residualEchoDetector = false;
  return settings;
}

// Which of the frames of `output` after `latency` are the input unchanged.
std::vector<uint64_t> UnprocessedFrames(const std::vector<float>& output, uint64_t latency, uint64_t frame) {
  std::vector<uint64_t> unprocessed;
  for (uint64_t f = 0; latency + (f + 1) * frame <= output.size(); ++f) {
    bool same = true;
    for (uint64_t i = 0; i < frame && same; ++i) same = output[latency + f * frame + i] == Ramp(f * frame + i);
    if (same) unprocessed.push_back(f);
  }
  return unprocessed;
}

TEST_F(AudioProcessorTest, TheAsyncProcessorCleansEveryFrameOfLongBuffersWhenTheWorkerKeepsUp) {
  log_.Log().SetLogStreamState(L"AudioProcessor", true);  // the engine counts its frames
  for (const uint64_t block : {480u, 960u, 1920u}) {
    SCOPED_TRACE("blocks of " + std::to_string(block) + " frames");
    const std::unique_ptr<IAudioProcessor> processor = CreateProcessor(CancellerSettings(worker_));
    constexpr uint64_t kBuffers = 12;
    // Skipping is on: the worker has until the next buffer, which comes once it is idle.
    const std::vector<float> output =
        RunRamp(*processor, 48000, block, kBuffers, [&processor] { processor->Stop(); });
    EXPECT_EQ(processor->GetStatistic()->TakeSnapshot(false).steps, static_cast<int64_t>(kBuffers * block / 480));
    EXPECT_EQ(UnprocessedFrames(output, LatencyOf(ProcessorMode::Async, 48000, block), 480), std::vector<uint64_t>{});
  }
}

TEST_F(AudioProcessorTest, OnceRunningTheCaptureThreadAllocatesNothingInEitherMode) {
  // The far end and the output at the capture's rate, and at a rate the processor resamples.
  for (const uint32_t rate : {48000u, 22050u}) {
    for (const ProcessorMode mode : {ProcessorMode::Sync, ProcessorMode::Async}) {
      SCOPED_TRACE(testing::Message() << (mode == ProcessorMode::Sync ? "sync" : "async") << ", far end and output "
                                      << rate << " Hz");
      AudioProcessorSettings settings = CancellerSettings(worker_);
      settings.mode = mode;
      settings.renderFormat = settings.outputFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, rate, 1);
      const std::unique_ptr<IAudioProcessor> processor = CreateProcessor(settings);
      ASSERT_TRUE(processor->Configure(settings).IsOk());
      GuardedBuffer capture(48000, 1, 960);
      GuardedBuffer render(rate, 1, 960 * rate / 48000);
      GuardedBuffer output(rate, 1, 960 * rate / 48000);
      const auto run = [&](int buffers) {
        for (int b = 0; b < buffers; ++b) {
          ProcessBuffer(*processor, capture.Buffer(), render.Buffer(), output.Buffer());
          processor->Stop();
        }
      };
      run(4);  // the first buffer fixes the latency
      test_support::AllocationWindow window;
      const test_support::ThisThreadAllocations allocations;
      run(20);
      EXPECT_EQ(allocations.Count(), 0u);
      (void)window.Stop();
    }
  }
}

// A log that holds the thread writing the engine's minute statistic at a gate: the engine is
// then in the middle of a frame.
class HoldingLog final : public CountingDebugLog {
 public:
  explicit HoldingLog(test_support::Gate& gate) : _gate(gate) {}
  using CountingDebugLog::WriteAlways;
  void WriteAlways(std::wstring&& text) override {
    if (text.find(L".Dur (mks)") != std::wstring::npos) _gate.Enter();
    CountingDebugLog::WriteAlways(std::move(text));
  }
  // The statistic's line is built in fixed storage and written as UTF-8.
  void WriteAlways(std::string_view utf8Text) override {
    if (utf8Text.find(".Dur (mks)") != std::string_view::npos) _gate.Enter();
    CountingDebugLog::WriteAlways(utf8Text);
  }

 private:
  test_support::Gate& _gate;
};

TEST_F(AudioProcessorTest, AFrameTheWorkerIsStillOnWhenDueGoesOutUnprocessedAndTheNextOnesAreProcessed) {
  foundation::ManualClock clock;  // the engine's minute statistic follows it
  const foundation::ScopedClock scoped(clock);
  test_support::Gate engineBusy;
  const auto log = std::make_shared<HoldingLog>(engineBusy);
  log->SetLogStreamState(L"AudioProcessor", true);
  // Until the fixture's log goes, which takes the provider with it.
  SetEnvironmentDebugLogProvider([log] { return std::shared_ptr<IDebugLog>(log); });
  const std::unique_ptr<IAudioProcessor> processor = CreateProcessor(CancellerSettings(worker_));

  // 10 ms buffers, two frames of latency; the worker keeps up with frames 0 to 2, then holds
  // frame 3 until buffer 6 has come. Frame 3 comes due (buffer 5) while the engine is on it and
  // goes out from the spare; frame 4 comes due (buffer 6) while its job still waits behind, and
  // frame 6, which fills its slot, is full before that dropped job has run. Frame 5, in the
  // spare, and the frames after 6 are processed.
  GuardedBuffer capture(48000, 1, 480);
  GuardedBuffer render(48000, 1, 480);
  std::vector<float> output;
  for (uint64_t b = 0; b < 12; ++b) {
    if (b == 3) clock.AdvanceMs(60'000);  // frame 3 writes the statistic
    for (uint64_t i = 0; i < 480; ++i) capture.Samples()[i] = render.Samples()[i] = Ramp(b * 480 + i);
    ProcessBuffer(*processor, capture.Buffer(), render.Buffer());
    output.insert(output.end(), capture.Samples(), capture.Samples() + 480);
    if (b == 3) {
      ASSERT_TRUE(engineBusy.WaitEntered());
    }
    if (b == 6) engineBusy.Release();
    if (b < 3 || b >= 6) processor->Stop();
  }
  EXPECT_EQ(UnprocessedFrames(output, 960, 480), (std::vector<uint64_t>{3, 4, 6}));
}

// Holds one of the worker's threads until the gate is released.
void Hold(os::BackgroundWorker& worker, test_support::Gate& gate) {
  worker.Post(&gate, [&gate] { gate.Enter(); });
  ASSERT_TRUE(gate.WaitEntered());
}

TEST(AudioProcessorAsyncTest, AStalledWorkerPassesFramesThroughCountsEachOnceAndStopWaitsForItsJobs) {
  foundation::ManualClock clock;  // the worker's minute report follows it
  const foundation::ScopedClock scoped(clock);
  ScopedCountingDebugLog log;
  log.Log().SetLogStreamState(L"AudioProcessor", true);  // the engine counts its frames
  const auto worker = std::make_shared<os::BackgroundWorker>(L"Busy");
  worker->Start(1, 0, 0);  // one thread: a blocked task keeps the processor's jobs waiting
  const std::unique_ptr<IAudioProcessor> processor = CreateProcessor(CancellerSettings(worker));

  // The minute report only looks back once its first period is recorded.
  test_support::Gate first;
  Hold(*worker, first);
  first.Release();

  // 10 ms buffers: two frames of latency. While the worker is held, frames 0 and 1 come due
  // (in buffers 2 and 3) before it has begun them, and frames 2 to 6 find the jobs of those
  // skipped frames still waiting in their slots: all seven pass through unprocessed.
  test_support::Gate blocker;
  Hold(*worker, blocker);
  std::vector<float> output = RunRamp(*processor, 48000, 480, 7);
  blocker.Release();
  processor->Stop();
  // The worker keeps up again: frames 7 and 8 come out processed in buffers 9 and 10.
  GuardedBuffer capture(48000, 1, 480);
  GuardedBuffer render(48000, 1, 480);
  for (uint64_t b = 7; b < 11; ++b) {
    for (uint64_t i = 0; i < 480; ++i) capture.Samples()[i] = render.Samples()[i] = Ramp(b * 480 + i);
    ProcessBuffer(*processor, capture.Buffer(), render.Buffer());
    output.insert(output.end(), capture.Samples(), capture.Samples() + 480);
    processor->Stop();
  }
  EXPECT_EQ(UnprocessedFrames(output, 960, 480), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(processor->GetStatistic()->TakeSnapshot(false).steps, 4);  // frames 7 to 10

  // The skips reach the worker's minute report.
  clock.AdvanceMs(60'000);
  test_support::Gate report;
  Hold(*worker, report);
  report.Release();
  worker->Stop();
  EXPECT_TRUE(log.Log().HasLineContaining(L"Error: BufferProcessingTimeout=7"));
}

}  // namespace
}  // namespace Media::AudioProcessing
