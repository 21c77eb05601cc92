// How much echo the engine on webrtc-audio-processing 0.3 takes out, on speech from espeak-ng:
// the far end is one voice, the echo is the far end 40 ms late, at half level, through a 20 ms
// decaying room response, with white noise at -50 dBFS on the microphone; a second voice then
// speaks at the near end alone. Echo return loss enhancement, ERLE = 10 log10(E[mic^2] /
// E[out^2]), is measured over seconds 5 to 15 of far-end speech; the near-end voice must keep its
// level and its shape, so that a processor that mutes everything fails. Beside the figures the
// tests assert, they print the mobile echo control's, the module's own ERLE metric and those
// with the stream delay set 30 ms wrong. The processors, given the scene in device blocks of any
// length, must take as much echo out as the bare library does on 10 ms frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/time/clock.h"
#include "foundation/workers/background_worker.h"
#include "ingest/audio/processing/audio_processor_factory.h"
#include "ingest/audio/processing/engine/audio_processor_engine_webrtc.h"
#include "ingest/audio/processing/engine/webrtc_apm_module.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "support/counting_debug_log.h"
#include "support/speech.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace Media::AudioProcessing {
namespace {

constexpr double kEchoDelaySeconds = 0.040;
constexpr double kEchoGain = 0.5;
constexpr double kRoomSeconds = 0.020;
constexpr double kNoiseDbfs = -50.0;
constexpr double kFarEndSeconds = 15.0;     // the far end speaks from 0 s ...
constexpr double kNearStartSeconds = 16.0;  // ... the near end from 16 s
constexpr double kTotalSeconds = 24.0;

double Db(double ratio) { return 10.0 * std::log10(ratio); }

// The signals of one run at one rate.
struct Scene {
  uint32_t rate = 0;
  std::vector<float> far;   // what is played
  std::vector<float> near;  // the near-end voice alone
  std::vector<float> mic;   // echo + near-end voice + noise
};

// A 20 ms room response: the direct path and reflections decaying with a 4 ms time constant, of
// unit energy.
std::vector<double> RoomResponse(uint32_t rate, std::mt19937& random) {
  const size_t taps = static_cast<size_t>(kRoomSeconds * rate);
  std::normal_distribution<double> normal(0.0, 0.5);
  std::vector<double> response(taps);
  double energy = 0.0;
  for (size_t n = 0; n < taps; ++n) {
    response[n] = (n == 0 ? 1.0 : normal(random)) * std::exp(-static_cast<double>(n) / (0.004 * rate));
    energy += response[n] * response[n];
  }
  for (double& tap : response) tap /= std::sqrt(energy);
  return response;
}

Scene MakeScene(uint32_t rate, const std::vector<float>& farSpeech, const std::vector<float>& nearSpeech,
                double noiseDbfs = kNoiseDbfs) {
  Scene scene;
  scene.rate = rate;
  const size_t total = static_cast<size_t>(kTotalSeconds * rate);
  scene.far.assign(total, 0.0f);
  scene.near.assign(total, 0.0f);
  scene.mic.assign(total, 0.0f);
  // The far-end text again and again for its seconds; the near-end text once.
  for (size_t i = 0; i < static_cast<size_t>(kFarEndSeconds * rate) && !farSpeech.empty(); ++i) {
    scene.far[i] = farSpeech[i % farSpeech.size()];
  }
  const size_t nearStart = static_cast<size_t>(kNearStartSeconds * rate);
  for (size_t i = 0; i < nearSpeech.size() && nearStart + i < total; ++i) scene.near[nearStart + i] = nearSpeech[i];

  std::mt19937 random(49);
  const std::vector<double> room = RoomResponse(rate, random);
  const size_t delay = static_cast<size_t>(kEchoDelaySeconds * rate);
  std::normal_distribution<double> noise(0.0, std::pow(10.0, noiseDbfs / 20.0));
  for (size_t i = 0; i < total; ++i) {
    double echo = 0.0;
    for (size_t k = 0; k < room.size() && k + delay <= i; ++k) echo += room[k] * scene.far[i - delay - k];
    scene.mic[i] = static_cast<float>(kEchoGain * echo + scene.near[i] + noise(random));
  }
  return scene;
}


// The largest normalised correlation of `out` with `source` over [from, to), with `out` up to
// 10 ms late (the module's echo canceller hands its output out some 7 ms late), and that lag.
struct Correlation {
  double value = 0.0;
  double lagMs = 0.0;
};
Correlation BestCorrelation(const std::vector<float>& out, const std::vector<float>& source, size_t from, size_t to,
                            uint32_t rate) {
  Correlation best;
  for (size_t lag = 0; lag <= rate / 100; ++lag) {
    double cross = 0.0, outEnergy = 0.0, sourceEnergy = 0.0;
    for (size_t i = from; i + lag < to; ++i) {
      cross += double{out[i + lag]} * source[i];
      outEnergy += double{out[i + lag]} * out[i + lag];
      sourceEnergy += double{source[i]} * source[i];
    }
    if (outEnergy <= 0 || sourceEnergy <= 0) continue;
    const double value = cross / std::sqrt(outEnergy * sourceEnergy);
    if (value > best.value) best = {value, 1000.0 * static_cast<double>(lag) / rate};
  }
  return best;
}

struct Figures {
  double erleDb = 0;
  double nearLevelDb = 0;   // the near-end voice out against in
  Correlation nearCorrelation;
  std::optional<ApmEchoMetrics> metrics;
};

// What `process(capture, render, output)` makes of the scene's microphone, called on each whole
// 10 ms frame with the far end as the render signal.
template <typename Process>
std::vector<float> InTenMsFrames(const Scene& scene, Process&& process) {
  const size_t frame = scene.rate / 100;
  std::vector<float> out(scene.mic.size(), 0.0f);
  for (size_t at = 0; at + frame <= scene.mic.size(); at += frame) {
    const float* capture[] = {scene.mic.data() + at};
    const float* render[] = {scene.far.data() + at};
    float* output[] = {out.data() + at};
    process(capture, render, output);
  }
  return out;
}

// Runs the scene through a mono engine, 10 ms at a time, with the far end as its render signal.
Figures Measure(const Scene& scene, bool mobile, int32_t streamDelayMs) {
  AudioProcessorSettings settings;
  settings.name = L"erle";
  const media::AudioFormat mono(media::AudioCodecType::PCM32Float, scene.rate, 1);
  settings.captureFormat = settings.renderFormat = settings.outputFormat = mono;
  settings.residualEchoDetector = false;
  settings.echoCanceller = true;
  settings.mobileMode = mobile;
  settings.streamDelayMs = streamDelayMs;
  AudioProcessorEngineWebRTC engine(settings);
  const std::vector<float> out = InTenMsFrames(
      scene, [&](const float* const* capture, const float* const* render, float* const* output) {
        engine.Process(capture, render, output);
      });

  Figures figures;
  const size_t from = 5 * scene.rate;
  const size_t to = 15 * scene.rate;
  figures.erleDb = Db(ingest_test::MeanSquare(scene.mic, from, to) / ingest_test::MeanSquare(out, from, to));
  // The near-end voice alone, a second after the far end stopped.
  const size_t nearFrom = static_cast<size_t>((kNearStartSeconds + 1.0) * scene.rate);
  const size_t nearTo = scene.mic.size();
  figures.nearLevelDb =
      Db(ingest_test::MeanSquare(out, nearFrom, nearTo) / ingest_test::MeanSquare(scene.mic, nearFrom, nearTo));
  figures.nearCorrelation = BestCorrelation(out, scene.near, nearFrom, nearTo, scene.rate);
  figures.metrics = engine.GetEchoMetrics();
  return figures;
}

std::string Describe(const Figures& figures) {
  std::string text = "ERLE " + std::to_string(figures.erleDb) + " dB, near end " +
                     std::to_string(figures.nearLevelDb) + " dB, correlation " +
                     std::to_string(figures.nearCorrelation.value) + " at " +
                     std::to_string(figures.nearCorrelation.lagMs) + " ms";
  if (figures.metrics) {
    text += ", module: ERLE " + std::to_string(figures.metrics->echoReturnLossEnhancement) + " dB, ERL " +
            std::to_string(figures.metrics->echoReturnLoss) + " dB";
  }
  return text;
}

class EchoCancellationMeasurement : public ::testing::TestWithParam<uint32_t> {
 protected:
  ScopedCountingDebugLog log_;
  test_support::TempFolder folder_;
};

TEST_P(EchoCancellationMeasurement, TakesFifteenDecibelsOfEchoAndLeavesTheNearEndVoice) {
  const uint32_t rate = GetParam();
  const std::vector<float> farSpeech = ingest_test::Speak(ingest_test::kFarEndText, ingest_test::kFarEndVoice, rate, folder_.Path());
  const std::vector<float> nearSpeech = ingest_test::Speak(ingest_test::kNearEndText, ingest_test::kNearEndVoice, rate, folder_.Path());
  ASSERT_GT(farSpeech.size(), 5u * rate) << "espeak-ng and ffmpeg make the speech";
  ASSERT_GT(nearSpeech.size(), 5u * rate);
  const Scene scene = MakeScene(rate, farSpeech, nearSpeech);
  // Beyond this the canceller's suppression takes the noise out with the echo.
  const double noise = std::pow(10.0, kNoiseDbfs / 10.0);
  std::cout << rate << " Hz: the microphone stands " << Db(ingest_test::MeanSquare(scene.mic, 5 * rate, 15 * rate) / noise)
            << " dB above its noise over seconds 5 to 15" << std::endl;

  const Figures right = Measure(scene, false, 40);
  std::cout << rate << " Hz, echo canceller, delay 40 ms: " << Describe(right) << std::endl;
  RecordProperty("erle_db", std::to_string(right.erleDb));
  EXPECT_GE(right.erleDb, 15.0);
  EXPECT_NEAR(right.nearLevelDb, 0.0, 3.0);
  EXPECT_GE(right.nearCorrelation.value, 0.9);

  for (const int32_t wrong : {10, 70}) {
    const Figures off = Measure(scene, false, wrong);
    std::cout << rate << " Hz, echo canceller, delay set to " << wrong << " ms: " << Describe(off) << std::endl;
  }
  if (rate <= 16000) {
    const Figures mobile = Measure(scene, true, 40);
    std::cout << rate << " Hz, mobile echo control, delay 40 ms: " << Describe(mobile) << std::endl;
  }
}

// ERLE of `out`, `latency` frames late, against the microphone over seconds `from` to 15.
double ErleDb(const Scene& scene, const std::vector<float>& out, size_t latency, double from = 5.0) {
  const std::vector<float> aligned(out.begin() + static_cast<std::ptrdiff_t>(latency), out.end());
  const size_t start = static_cast<size_t>(from * scene.rate);
  return Db(ingest_test::MeanSquare(scene.mic, start, 15 * scene.rate) /
            ingest_test::MeanSquare(aligned, start, 15 * scene.rate));
}

// The library itself, 10 ms at a time, switched as the engine switches it for the echo canceller.
double BareLibraryErleDb(const Scene& scene, double from = 5.0) {
  const std::unique_ptr<ApmModule> module = ApmModule::Create();
  const ApmStream mono{static_cast<int32_t>(scene.rate), 1};
  EXPECT_EQ(module->Initialize({mono, mono, mono}), 0);
  ApmSwitches switches;
  switches.echoCancellation = true;
  switches.highPassFilter = true;
  EXPECT_EQ(module->Apply(switches).result, 0);
  const std::vector<float> out = InTenMsFrames(
      scene, [&](const float* const* capture, const float* const* render, float* const* output) {
        (void)module->SetStreamDelayMs(40);
        EXPECT_EQ(module->AnalyzeRender(render), 0);
        EXPECT_EQ(module->ProcessCapture(capture, output), 0);
      });
  return ErleDb(scene, out, 0, from);
}

// A mono processor of the echo canceller alone, told the scene's 40 ms, for a capture at `rate`
// and a far end at `farRate`.
std::unique_ptr<IAudioProcessor> MakeEchoProcessor(uint32_t rate, uint32_t farRate, ProcessorMode mode,
                                                   const std::shared_ptr<os::BackgroundWorker>& worker) {
  AudioProcessorSettings settings;
  settings.name = L"erle";
  settings.captureFormat = settings.outputFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, rate, 1);
  settings.renderFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, farRate, 1);
  settings.residualEchoDetector = false;
  settings.streamDelayMs = 40;
  settings.mode = mode;
  settings.backgroundWorker = worker;
  std::unique_ptr<IAudioProcessor> processor = CreateProcessor(settings);
  EXPECT_TRUE(processor->Configure(settings).IsOk());
  return processor;
}

// The scene's output through a processor in device blocks of `blockAt(frame)` frames for the
// block that starts at that frame (at most a second), as the RTP audio client passes them; the
// asynchronous processor's worker is given the time until the next block. Also the frames the
// engine processed.
struct ProcessorRun {
  std::vector<float> out;
  int64_t processedFrames = 0;
};
template <typename BlockAt>
ProcessorRun RunProcessor(const Scene& scene, ProcessorMode mode, BlockAt&& blockAt,
                          const std::shared_ptr<os::BackgroundWorker>& worker) {
  const std::unique_ptr<IAudioProcessor> processor = MakeEchoProcessor(scene.rate, scene.rate, mode, worker);
  const auto format = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, scene.rate, 1);
  const uint64_t longest = scene.rate;
  std::vector<float> capture(longest), render(longest);
  ProcessorRun run;
  std::vector<float>& out = run.out;
  for (size_t at = 0;;) {
    const uint64_t block = std::min<uint64_t>(blockAt(at), longest);
    if (at + block > scene.mic.size()) break;
    const media::AudioBufferPtr captureBuffer =
        media::AudioBufferPtr::FromFloat(format, capture.data(), longest, block);
    const media::AudioBufferPtr renderBuffer = media::AudioBufferPtr::FromFloat(format, render.data(), longest, block);
    std::copy_n(scene.mic.begin() + static_cast<std::ptrdiff_t>(at), block, capture.begin());
    std::copy_n(scene.far.begin() + static_cast<std::ptrdiff_t>(at), block, render.begin());
    uint64_t processed = 0;
    while (processed < block) {
      const uint64_t taken = processor->Process(*captureBuffer, *renderBuffer, *captureBuffer, block - processed);
      if (taken == 0) break;
      processed += taken;
    }
    out.insert(out.end(), capture.begin(), capture.begin() + static_cast<std::ptrdiff_t>(block));
    if (mode == ProcessorMode::Async) processor->Stop();
    at += block;
  }
  processor->Stop();
  run.processedFrames = processor->GetStatistic()->TakeSnapshot(false).steps;
  return run;
}

// The processors' latency in frames for blocks of `block` frames.
uint64_t LatencyOf(ProcessorMode mode, uint32_t rate, uint64_t block) {
  const uint64_t frame = rate / 100;
  return mode == ProcessorMode::Sync ? frame : frame * (1 + (block + frame - 1) / frame);
}

// The ERLE of the scene through a processor in blocks of `block` frames, and the frames the
// engine processed.
struct ProcessorFigures {
  double erleDb = 0;
  int64_t processedFrames = 0;
};
ProcessorFigures MeasureProcessor(const Scene& scene, ProcessorMode mode, uint64_t block,
                                  const std::shared_ptr<os::BackgroundWorker>& worker) {
  const ProcessorRun run = RunProcessor(scene, mode, [block](size_t) { return block; }, worker);
  return {ErleDb(scene, run.out, LatencyOf(mode, scene.rate, block)), run.processedFrames};
}

TEST_P(EchoCancellationMeasurement, TheProcessorsCancelAsTheBareLibraryForEveryBlockAndMode) {
  const uint32_t rate = GetParam();
  // The engine counts its frames in a minute statistic: held still, the clock turns no minute
  // (which would start the count afresh) while the frames are counted.
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  log_.Log().SetLogStreamState(L"AudioProcessor", true);
  const std::vector<float> farSpeech = ingest_test::Speak(ingest_test::kFarEndText, ingest_test::kFarEndVoice, rate, folder_.Path());
  ASSERT_GT(farSpeech.size(), 5u * rate) << "espeak-ng and ffmpeg make the speech";
  const Scene scene = MakeScene(rate, farSpeech, {});
  const double bare = BareLibraryErleDb(scene);
  std::cout << rate << " Hz, the bare library on 10 ms frames: ERLE " << bare << " dB" << std::endl;
  RecordProperty("bare_erle_db", std::to_string(bare));

  const auto worker = std::make_shared<os::BackgroundWorker>(L"EchoCancellationMeasurement");
  worker->Start(2, 0, 0);
  const uint64_t frame = rate / 100;
  // 10 ms, 2.5 ms Opus frames, 256 frames (the ASIO driver's default), 20 and 40 ms.
  for (const uint64_t block : {frame, frame / 4, uint64_t{256}, 2 * frame, 4 * frame}) {
    for (const ProcessorMode mode : {ProcessorMode::Sync, ProcessorMode::Async}) {
      const ProcessorFigures figures = MeasureProcessor(scene, mode, block, worker);
      const std::string name = std::string(mode == ProcessorMode::Sync ? "sync" : "async") + ", blocks of " +
                               std::to_string(block) + " frames";
      std::cout << rate << " Hz, " << name << ": ERLE " << figures.erleDb << " dB" << std::endl;
      EXPECT_GE(figures.erleDb, bare - 2.0) << name;
      EXPECT_EQ(figures.processedFrames, static_cast<int64_t>(scene.mic.size() / block * block / frame)) << name;
    }
  }
  worker->Stop();
}

TEST_P(EchoCancellationMeasurement, TheAsyncProcessorCancelsAsTheSyncOneAfterTheDeviceBlockChanges) {
  const uint32_t rate = GetParam();
  foundation::ManualClock clock;  // no minute turns while the engine counts its frames
  const foundation::ScopedClock scoped(clock);
  log_.Log().SetLogStreamState(L"AudioProcessor", true);
  const std::vector<float> farSpeech = ingest_test::Speak(ingest_test::kFarEndText, ingest_test::kFarEndVoice, rate, folder_.Path());
  ASSERT_GT(farSpeech.size(), 5u * rate) << "espeak-ng and ffmpeg make the speech";
  const Scene scene = MakeScene(rate, farSpeech, {});
  // The change comes at 3 s, off the frames' grid; the measure starts a second later.
  const size_t change = 3 * rate + 100;
  constexpr double kFrom = 4.0;
  const double bare = BareLibraryErleDb(scene, kFrom);
  std::cout << rate << " Hz, the bare library on 10 ms frames from " << kFrom << " s: ERLE " << bare << " dB"
            << std::endl;

  // The client's worker runs at real-time priority where the system lets it.
  const auto worker = std::make_shared<os::BackgroundWorker>(L"EchoCancellationMeasurement");
  worker->Start(2, 2, 0);
  const uint64_t frame = rate / 100;
  struct Change {
    uint64_t before;
    uint64_t after;
  };
  // Blocks of more than half a second, up to the second the client's devices may take.
  const uint64_t second = rate;
  for (const Change blocks : {Change{256, 2 * frame}, Change{100, 2 * frame}, Change{2 * frame, 256},
                              Change{6 * second / 10, 6 * second / 10}, Change{second, second}, Change{256, second}}) {
    const auto blockAt = [&](size_t at) { return at < change ? blocks.before : blocks.after; };
    double erle[2] = {};
    for (const ProcessorMode mode : {ProcessorMode::Sync, ProcessorMode::Async}) {
      const ProcessorRun run = RunProcessor(scene, mode, blockAt, worker);
      erle[mode == ProcessorMode::Async] = ErleDb(scene, run.out, LatencyOf(mode, rate, blocks.after), kFrom);
    }
    const std::string name = "blocks of " + std::to_string(blocks.before) + " then " + std::to_string(blocks.after);
    std::cout << rate << " Hz, " << name << " frames: ERLE sync " << erle[0] << " dB, async " << erle[1] << " dB"
              << std::endl;
    EXPECT_GE(erle[1], erle[0] - 1.0) << name;
    EXPECT_GE(erle[1], bare - 1.0) << name;
  }
  worker->Stop();
}

// `samples` at `from` Hz as ffmpeg resamples them to `to` Hz, made in `folder`: the far end as
// the room hears it played. Empty when ffmpeg fails.
std::vector<float> ResampledByFfmpeg(const std::vector<float>& samples, uint32_t from, uint32_t to,
                                     const std::filesystem::path& folder) {
  const std::string raw = (folder / ("far-" + std::to_string(from) + ".f32")).string();
  {
    std::ofstream file(raw, std::ios::binary);
    file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  }
  const test_support::ToolResult resampled =
      test_support::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "f32le", "-ar", std::to_string(from), "-ac", "1",
                             "-i", raw, "-f", "f32le", "-ar", std::to_string(to), "-"});
  if (resampled.exitCode != 0) return {};
  std::vector<float> out(resampled.out.size() / sizeof(float));
  std::memcpy(out.data(), resampled.out.data(), out.size() * sizeof(float));
  return out;
}

// The scene's microphone through a processor in blocks of `block` frames, with `played`, the far
// end at `farRate`, handed in as the RTP audio client hands it: each block with the far end of
// the same time at its own rate.
std::vector<float> RunWithFarEndAt(const Scene& scene, const std::vector<float>& played, uint32_t farRate,
                                   ProcessorMode mode, uint64_t block,
                                   const std::shared_ptr<os::BackgroundWorker>& worker) {
  const std::unique_ptr<IAudioProcessor> processor = MakeEchoProcessor(scene.rate, farRate, mode, worker);
  const auto captureFormat = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, scene.rate, 1);
  const auto farFormat = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, farRate, 1);
  const auto farAt = [&](uint64_t frame) { return frame * farRate / scene.rate; };
  std::vector<float> capture(block), render(block);
  std::vector<float> out;
  for (uint64_t at = 0; at + block <= scene.mic.size(); at += block) {
    const uint64_t farFrom = farAt(at);
    const uint64_t farFrames = std::min<uint64_t>(farAt(at + block), played.size()) - farFrom;
    std::copy_n(scene.mic.begin() + static_cast<std::ptrdiff_t>(at), block, capture.begin());
    std::copy_n(played.begin() + static_cast<std::ptrdiff_t>(farFrom), farFrames, render.begin());
    const media::AudioBufferPtr captureBuffer = media::AudioBufferPtr::FromFloat(captureFormat, capture.data(), block, block);
    const media::AudioBufferPtr renderBuffer =
        media::AudioBufferPtr::FromFloat(farFormat, render.data(), block, farFrames);
    for (uint64_t processed = 0; processed < block;) {
      const uint64_t taken = processor->Process(*captureBuffer, *renderBuffer, *captureBuffer, block - processed);
      if (taken == 0) break;
      processed += taken;
    }
    out.insert(out.end(), capture.begin(), capture.end());
    if (mode == ProcessorMode::Async) processor->Stop();
  }
  processor->Stop();
  return out;
}

class FarEndRateMeasurement : public ::testing::Test {
 protected:
  ScopedCountingDebugLog log_;
  test_support::TempFolder folder_;
};

TEST_F(FarEndRateMeasurement, AFarEndAtARateOffTheModulesFramesIsCancelledAsTheBareLibraryCancelsItResampled) {
  const auto worker = std::make_shared<os::BackgroundWorker>(L"FarEndRateMeasurement");
  worker->Start(2, 0, 0);
  constexpr uint64_t kBlock = 256;  // the ASIO driver's default
  constexpr double kQuietNoiseDbfs = -100.0;
  for (const uint32_t farRate : {22050u, 11025u}) {
    const std::vector<float> speech =
        ingest_test::Speak(ingest_test::kFarEndText, ingest_test::kFarEndVoice, farRate, folder_.Path());
    ASSERT_GT(speech.size(), 5u * farRate) << "espeak-ng and ffmpeg make the speech";
    // What is played: the far-end text again and again for its seconds.
    std::vector<float> played(static_cast<size_t>(kTotalSeconds * farRate), 0.0f);
    for (size_t i = 0; i < static_cast<size_t>(kFarEndSeconds * farRate); ++i) played[i] = speech[i % speech.size()];
    for (const uint32_t rate : {48000u, 44100u}) {
      SCOPED_TRACE(testing::Message() << "far end " << farRate << " Hz, capture " << rate << " Hz");
      const std::vector<float> heard = ResampledByFfmpeg(played, farRate, rate, folder_.Path());
      ASSERT_GE(heard.size(), static_cast<size_t>(kFarEndSeconds * rate)) << "ffmpeg resamples the far end";
      // With next to no noise on the microphone, so that what the module takes out is all echo.
      const Scene scene = MakeScene(rate, heard, {}, kQuietNoiseDbfs);
      // The bare library has the far end as the room hears it, at the capture rate.
      const double bare = BareLibraryErleDb(scene);
      for (const ProcessorMode mode : {ProcessorMode::Sync, ProcessorMode::Async}) {
        const std::vector<float> out = RunWithFarEndAt(scene, played, farRate, mode, kBlock, worker);
        const double erle = ErleDb(scene, out, LatencyOf(mode, rate, kBlock));
        const char* name = mode == ProcessorMode::Sync ? "sync" : "async";
        std::cout << rate << " Hz capture, far end at " << farRate << " Hz, " << name << ": ERLE " << erle
                  << " dB, the bare library on the far end resampled by ffmpeg " << bare << " dB" << std::endl;
        EXPECT_GE(erle, bare - 0.5) << name;
      }
    }
  }
  worker->Stop();
}

INSTANTIATE_TEST_SUITE_P(Rates, EchoCancellationMeasurement, ::testing::Values(16000u, 48000u),
                         [](const ::testing::TestParamInfo<uint32_t>& param) {
                           return std::to_string(param.param / 1000) + "kHz";
                         });

}  // namespace
}  // namespace Media::AudioProcessing
