// The stages around the RTP audio client's device callbacks: gains, the echo reference ring, the
// stream run lines, the callback timing report and the processor settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/time/clock.h"
#include "foundation/workers/background_worker.h"
#include "ingest/audio/directions/audio_log_slot.h"
#include "ingest/audio/processing/audio_processor_settings.h"
#include "ingest/audio/directions/callback_timing.h"
#include "ingest/audio/directions/channel_gains.h"
#include "ingest/audio/processing/echo_reference_ring.h"
#include "ingest/audio/directions/stream_run_switch.h"
#include "support/counting_debug_log.h"
#include "support/gate.h"
#include "support/stalled_writes.h"
#include "support/temp_folder.h"

namespace {

using Media::AudioProcessing::AudioProcessorSettings;

TEST(ChannelGainsTest, EntryKModLengthScalesTheKthInterleavedSample) {
  struct Case {
    std::vector<float> gains;
    std::vector<float> expected;  // for the samples 1, 1, 1, 1, 1, 1, 1
  };
  const Case cases[] = {
      {{1.0f, 0.5f}, {1.0f, 0.5f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f}},  // stereo: left 1.0, right 0.5
      {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 3.0f, 1.0f}},
      {{}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // no gain stage
  };
  for (const Case& c : cases) {
    Media::ChannelGains gains;
    gains.SetChannels(static_cast<uint32_t>(c.gains.size()));
    gains.Set(c.gains, true);
    std::vector<float> samples(7, 1.0f);
    gains.Apply(samples.data(), samples.size());
    EXPECT_EQ(samples, c.expected) << "gains: " << c.gains.size();
  }
}

TEST(ChannelGainsTest, DecibelsBecomeLinearAndSetNeverChangesTheLength) {
  Media::ChannelGains gains;
  gains.SetChannels(2);
  EXPECT_EQ(gains.Get(), (std::vector<float>{1.0f, 1.0f}));

  const std::vector<float> plusOne{0.0f, 1.0f};
  gains.Set(plusOne, false);
  EXPECT_FLOAT_EQ(gains.Get()[1], 1.1220185f);

  const std::vector<float> five{0.0f, -6.0f, 20.0f, 20.0f, 20.0f};
  gains.Set(five, false);
  const std::vector<float> stored = gains.Get();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_FLOAT_EQ(stored[0], 1.0f);
  EXPECT_FLOAT_EQ(stored[1], 0.5011872f);

  const std::vector<float> one{0.25f};  // fewer values than entries: the rest stays
  gains.Set(one, true);
  EXPECT_EQ(gains.Get(), (std::vector<float>{0.25f, stored[1]}));
}

// A new channel count resizes the gains: the channels that remain keep theirs, new ones start
// at 1.0, and the gains set for the new count reach every channel.
TEST(ChannelGainsTest, TheLengthFollowsTheChannelCount) {
  struct Case {
    uint32_t before;
    std::vector<float> beforeDb;
    uint32_t after;
    std::vector<float> kept;      // linear, right after the new count
    std::vector<float> afterDb;   // then set for the new count
    std::vector<float> applied;   // to samples of 1.0, one frame
  };
  const float minus6 = 0.5011872f;
  const float minus20 = 0.1f;
  const Case cases[] = {
      {2, {-6, 0}, 4, {minus6, 1, 1, 1}, {0, 0, 0, -20}, {1, 1, 1, minus20}},
      {4, {0, -6, 0, -20}, 2, {1, minus6}, {-20, 0}, {minus20, 1}},
      {1, {-6}, 8, {minus6, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, -20}, {1, 1, 1, 1, 1, 1, 1, minus20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after << " channels");
    Media::ChannelGains gains;
    gains.SetChannels(c.before);
    gains.Set(c.beforeDb, false);
    gains.SetChannels(c.after);
    const std::vector<float> kept = gains.Get();
    ASSERT_EQ(kept.size(), c.kept.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_FLOAT_EQ(kept[i], c.kept[i]) << i;
    gains.Set(c.afterDb, false);
    std::vector<float> frame(c.after, 1.0f);
    gains.Apply(frame.data(), frame.size());
    for (size_t i = 0; i < frame.size(); ++i) EXPECT_FLOAT_EQ(frame[i], c.applied[i]) << i;
  }
  // Back to unity gains over fewer channels: no gain stage runs.
  Media::ChannelGains gains;
  gains.SetChannels(2);
  const std::vector<float> right{0, -6};
  gains.Set(right, false);
  EXPECT_FALSE(gains.IsUnity());
  gains.SetChannels(1);
  EXPECT_TRUE(gains.IsUnity());
}

// A file layer whose folder creation waits at a gate until the test lets it go.
class StalledFolders : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;
  using ForwardingFS::CreateDirectory;
  bool CreateDirectory(std::wstring_view path) noexcept override {
    gate.Enter();
    return ForwardingFS::CreateDirectory(path);
  }

  test_support::Gate gate;
};

// The slot makes its logger (folders included) outside the lock that the device thread takes
// for every buffer: a buffer logged meanwhile passes at once instead of waiting on the disk.
TEST(AudioLogSlotTest, TheDeviceThreadLogsOnWhileTheLoggerIsMade) {
  test_support::TempFolder folder;
  auto worker = std::make_shared<os::BackgroundWorker>(L"AudioLogSlotTest");
  worker->Start(1, 0, 0);
  StalledFolders layer(fs::GetFS());
  fs::ScopedFSOverride installed(layer);
  Media::AudioLogSlot slot(L"Playback");
  const Media::AudioLogSlotSetup setup{worker, folder.WPath(), media::AudioCodecType::PCM16Fixed, 48000, 2};
  std::thread brain([&] { EXPECT_TRUE(slot.Start(true, setup)); });
  ASSERT_TRUE(layer.gate.WaitEntered());
  const media::AudioBufferPtr buffer(media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 2), 480);
  std::future<void> logged = std::async(std::launch::async, [&] { slot.Log(buffer); });
  EXPECT_EQ(logged.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  layer.gate.Release();
  brain.join();
  EXPECT_TRUE(slot.Stop(foundation::kNoDeadline));
  worker->Stop();
}

// A logger whose disk does not return cannot hold the stop: the slot gives up on the writer at
// the deadline, says which it left and what it had not written, and the writer, once its disk
// returns, finishes the file on its own.
TEST(AudioLogSlotTest, AStopGivesUpOnAWriterStuckOnItsDiskAndSaysWhatItLeft) {
  ScopedCountingDebugLog log;
  foundation::ManualClock clock;
  foundation::ScopedClock clockInstalled(clock);
  test_support::TempFolder folder;
  test_support::StalledWrites layer(fs::GetFS());
  fs::ScopedFSOverride installed(layer);
  auto worker = std::make_shared<os::BackgroundWorker>(L"AudioLogSlotTest");
  worker->Start(1, 0, 0);
  auto slot = std::make_unique<Media::AudioLogSlot>(L"Capture");
  const Media::AudioLogSlotSetup setup{worker, folder.WPath(), media::AudioCodecType::PCM16Fixed, 48000, 2};
  ASSERT_TRUE(slot->Start(true, setup));
  // Two blocks of 100 ms (4800 frames of 4 bytes) and half of a third, which stays unposted.
  const media::AudioBufferPtr buffer(media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 2), 480);
  for (int i = 0; i < 25; ++i) slot->Log(buffer);
  ASSERT_TRUE(layer.WaitForHeldWrite());

  const uint64_t deadline = clock.DeadlineAfterMs(5000);
  std::future<bool> stopped = std::async(std::launch::async, [&] { return slot->Stop(deadline); });
  ASSERT_TRUE(clock.WaitForDeadline(deadline, std::chrono::seconds(10)));
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  clock.AdvanceTo(deadline);
  const std::future_status status = stopped.wait_for(std::chrono::seconds(12));
  if (status != std::future_status::ready) layer.Release();  // lets the stop end before the test does
  ASSERT_EQ(status, std::future_status::ready);
  EXPECT_FALSE(stopped.get());
  const std::wstring parent = folder.WPath() + L"/Capture";
  EXPECT_TRUE(log.Log().HasLine(L"Audio log " + parent +
                                L": the file writer has not returned; left with 2 blocks (38400 bytes) not written"))
      << (log.Log().Count() != 0 ? log.Log().Lines().back().text : L"");
  slot.reset();  // nothing left to wait for

  // The disk returns: the writer finishes the file, both blocks in it.
  layer.Release();
  worker->Stop();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path() / "Capture")) {
    if (entry.path().extension() == ".wav") files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(files[0]), 44u + 38400u);
}

std::vector<float> Ramp(float first, size_t count) {
  std::vector<float> values(count);
  std::iota(values.begin(), values.end(), first);
  return values;
}

TEST(EchoReferenceRingTest, PlaybackFillsUpToItsSizeAndCaptureTakesTheOldestInOrder) {
  Media::EchoReferenceRing ring;
  ring.Reset(8);
  const uint64_t capacity = ring.GetCapacity();
  ASSERT_GE(capacity, 8u);

  const std::vector<float> played = Ramp(0.0f, capacity + 3);
  EXPECT_EQ(ring.Append(played.data(), played.size()), capacity);  // the rest is dropped
  EXPECT_EQ(ring.GetCapacity(), capacity);

  std::vector<float> block;
  auto take = [&](const float* samples) { block.assign(samples, samples + 3); };
  ASSERT_TRUE(ring.Consume(3, take));
  EXPECT_EQ(block, Ramp(0.0f, 3));
  EXPECT_EQ(ring.GetCount(), capacity - 3);

  // Wraps past the end of the storage; the block still comes in order.
  const std::vector<float> more = Ramp(100.0f, 3);
  EXPECT_EQ(ring.Append(more.data(), more.size()), 3u);
  ring.Consume(capacity - 3, [](const float*) {});
  ASSERT_TRUE(ring.Consume(3, take));
  EXPECT_EQ(block, more);
  EXPECT_EQ(ring.GetCount(), 0u);
  // Draining kept the size: the playback path can fill it again without growing it.
  EXPECT_EQ(ring.GetCapacity(), capacity);
  EXPECT_EQ(ring.Append(played.data(), played.size()), capacity);
}

TEST(EchoReferenceRingTest, TooFewSamplesGiveNoBlockButAreStillDrained) {
  Media::EchoReferenceRing ring;
  ring.Reset(16);
  const std::vector<float> played = Ramp(1.0f, 5);
  ring.Append(played.data(), played.size());
  bool called = false;
  EXPECT_FALSE(ring.Consume(6, [&](const float*) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(ring.GetCount(), 0u);

  Media::EchoReferenceRing unsized;  // no processor made yet: nothing is kept
  EXPECT_EQ(unsized.Append(played.data(), played.size()), 0u);
  EXPECT_FALSE(unsized.Consume(1, [](const float*) {}));
}

TEST(StreamRunSwitchTest, OneLineAtLevelTwoPerChangeOfState) {
  ScopedCountingDebugLog log;
  Media::StreamRunSwitch capture(log.Shared(), L"Capture");
  Media::StreamRunSwitch playback(log.Shared(), L"Playback");
  for (int start = 0; start < 2; ++start) {
    for (int buffer = 0; buffer < 3; ++buffer) capture.Set(true);
    capture.Set(false);
    capture.Set(false);
  }
  playback.Set(true);
  playback.Set(false);

  std::vector<std::wstring> texts;
  for (const CountingDebugLog::Line& line : log.Log().Lines()) {
    EXPECT_EQ(line.level, 2);
    texts.push_back(line.text);
  }
  const std::vector<std::wstring> expected{
      L"RtpAudioClient Capture Stream RUN",  L"RtpAudioClient Capture Stream STOP",
      L"RtpAudioClient Capture Stream RUN",  L"RtpAudioClient Capture Stream STOP",
      L"RtpAudioClient Playback Stream RUN", L"RtpAudioClient Playback Stream STOP"};
  EXPECT_EQ(texts, expected);
}

TEST(CallbackTimingTest, WritesDoAndWaitInMicrosecondsOnceAMinuteWhateverTheLevel) {
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  ScopedCountingDebugLog log;
  log.Log().SetLoggingLevel(0);
  Media::CallbackTiming timing(log.Shared(), L"Capture");

  for (int callback = 0; callback < 3; ++callback) {
    const uint64_t start = timing.Begin();
    clock.AdvanceMs(2);  // works 2 ms
    timing.End(start);
    clock.AdvanceMs(8);  // the device waits 8 ms
  }
  EXPECT_EQ(log.Log().Count(), 0u);

  clock.AdvanceMs(60'000);
  timing.End(timing.Begin());
  const std::vector<CountingDebugLog::Line> lines = log.Log().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, -1);
  const std::wstring& text = lines[0].text;
  const size_t doAt = text.find(L"STATISTICS: RtpAudioClient: Capture DO: steps=4 max=2000 ");
  const size_t waitAt = text.find(L"\r\nSTATISTICS: RtpAudioClient: Capture WAIT: steps=3 max=60008000 ");
  EXPECT_NE(doAt, std::wstring::npos) << text;
  EXPECT_NE(waitAt, std::wstring::npos) << text;
  EXPECT_LT(doAt, waitAt);

  // Reset with the report: the next minute counts afresh.
  log.Log().Clear();
  timing.End(timing.Begin());
  clock.AdvanceMs(60'000);
  timing.End(timing.Begin());
  ASSERT_EQ(log.Log().Count(), 1u);
  EXPECT_TRUE(log.Log().HasLineContaining(L"Capture DO: steps=2 "));
}

TEST(AudioProcessorSettingsTest, ProcessingSwitchesAndEquality) {
  AudioProcessorSettings settings;
  EXPECT_TRUE(settings.HasProcessing());  // echo canceller and residual echo detector by default
  settings.echoCanceller = false;
  settings.residualEchoDetector = false;
  EXPECT_FALSE(settings.HasProcessing());
  settings.highPassFilter = true;
  settings.mobileMode = true;
  EXPECT_FALSE(settings.HasProcessing());  // not processing switches
  for (bool AudioProcessorSettings::*processing :
       {&AudioProcessorSettings::noiseSuppression, &AudioProcessorSettings::gainController2,
        &AudioProcessorSettings::transientSuppression}) {
    AudioProcessorSettings one = settings;
    one.*processing = true;
    EXPECT_TRUE(one.HasProcessing());
    EXPECT_FALSE(one == settings);
  }

  AudioProcessorSettings other = settings;
  other.frameLengthMs = 20;  // neither the frame length nor the name counts
  other.name = L"x";
  EXPECT_TRUE(other == settings);
  other.captureFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2);
  EXPECT_FALSE(other == settings);
  other = settings;
  other.silenceBypassDelayMs = 500;
  EXPECT_FALSE(other == settings);
}

TEST(AudioProcessorSettingsTest, CallerPartLeavesTheOwnersFieldsAlone) {
  AudioProcessorSettings caller;
  caller.captureFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2);
  caller.renderFormat = caller.captureFormat;
  caller.outputFormat = caller.captureFormat;
  caller.streamDelayMs = 60;
  caller.noiseSuppression = true;
  caller.noiseSuppressionLevel = Media::AudioProcessing::NoiseSuppressionLevel::High;
  caller.frameLengthMs = 20;
  caller.name = L"caller";
  caller.engineType = Media::AudioProcessing::EngineType::Bypass;

  AudioProcessorSettings owned;
  owned.AssignCallerPart(caller);
  EXPECT_EQ(owned.renderFormat, caller.renderFormat);
  EXPECT_EQ(owned.streamDelayMs, 60);
  EXPECT_TRUE(owned.noiseSuppression);
  EXPECT_EQ(owned.noiseSuppressionLevel, caller.noiseSuppressionLevel);
  EXPECT_FALSE(owned.outputFormat == caller.outputFormat);
  EXPECT_EQ(owned.frameLengthMs, 10);
  EXPECT_TRUE(owned.name.empty());
  EXPECT_EQ(owned.engineType, Media::AudioProcessing::EngineType::WebRTC3);
}

TEST(AudioProcessorSettingsTest, EnumerationsReadAndWriteTheirNames) {
  using namespace Media::AudioProcessing;
  EXPECT_EQ(kEngineTypeNames.NameOf(EngineType::WebRTC3), L"WebRTC3");
  EXPECT_EQ(kEngineTypeNames.Find(L"Bypass"), EngineType::Bypass);
  EXPECT_EQ(kEngineTypeNames.Find(L"None"), EngineType::None);
  EXPECT_EQ(kProcessorModeNames.NameOf(ProcessorMode::Async), L"Async");
  EXPECT_EQ(kProcessorModeNames.Find(L"Sync"), ProcessorMode::Sync);
  for (const auto level : {NoiseSuppressionLevel::Low, NoiseSuppressionLevel::Moderate, NoiseSuppressionLevel::High,
                           NoiseSuppressionLevel::VeryHigh}) {
    EXPECT_EQ(kNoiseSuppressionLevelNames.Find(kNoiseSuppressionLevelNames.NameOf(level)), level);
  }
  EXPECT_EQ(kNoiseSuppressionLevelNames.NameOf(NoiseSuppressionLevel::VeryHigh), L"VeryHigh");
  EXPECT_FALSE(kEngineTypeNames.Find(L"webrtc3").has_value());
}

}  // namespace
