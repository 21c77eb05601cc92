// The wave capture and playback devices over simulated wave devices on the manual clock: the
// life cycle and its texts, the header ring, the mapper, the format conversion, draining,
// recovery after failed header calls, a skewed clock over ten minutes, and a loop pair played
// and recorded end to end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audiodevs/winmm/audio_capture_device_winmm.h"
#include "audiodevs/winmm/audio_playback_device_winmm.h"
#include "audiodevs/winmm/winmm_wave_functions.h"
#include "foundation/time/clock.h"
#include "foundation/time/frame_clock.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/files/wave_pcm_header.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_backend.h"
#include "audiodevs/backends/wave/wave_api.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
#include "support/wave_test_support.h"

namespace media {
namespace {

using namespace std::chrono_literals;
using wave::WaveCall;
using wave::WaveDirection;

// The clock counts in ticks, so deadlines worked out by hand are multiplied by this: 520 * kMs is
// 520 ms after the starting tick.
constexpr uint64_t kMs = foundation::kTicksPerMillisecond;

// Period and buffer are counted in frames, not bytes: at the default 48000 Hz a period of 480
// lasts 10 ms, and in 16-bit stereo it takes 480 * 4 = 1920 bytes.
AudioDeviceInitSettings Settings(const std::wstring& name, AudioCodecType type, uint32_t channels, uint32_t period,
                                 uint32_t buffer, uint32_t rate = 48000) {
  AudioDeviceInitSettings settings;
  settings.Name = name;
  settings.Format = AudioFormat(type, rate, channels);
  settings.PeriodSizeSamples = period;
  settings.BufferSizeSamples = buffer;
  settings.Realtime = false;
  return settings;
}

// Counts what a device hands over and lets the test wait for it.
class Counter {
 public:
  // Appends a copy of the data, so that Samples() can later check one unbroken stream across the
  // period boundaries.
  void Add(const uint8_t* data, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.insert(bytes_.end(), data, data + bytes);
    ++calls_;
    changed_.notify_all();
  }
  // Notified under the lock: a waiter that returns may destroy the counter at once, while the
  // device's thread would otherwise still be inside the notification.
  void Tick() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    changed_.notify_all();
  }
  // Waits for the total since construction, which is never reset: the loops pass 1, 2, 3 and so
  // on. The limit is five seconds of real time, so a device that stops delivering makes this
  // return false instead of hanging the test.
  bool WaitFor(size_t calls) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return calls_ >= calls; });
  }
  size_t Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Joins the bytes passed to Add() into 16-bit samples; an odd last byte would be dropped. Tick()
  // stores no bytes, so a counter that was only ticked has calls but no samples.
  std::vector<int16_t> Samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int16_t> samples(bytes_.size() / 2);
    std::memcpy(samples.data(), bytes_.data(), samples.size() * 2);
    return samples;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> bytes_;
  size_t calls_ = 0;
};

// Gives each test a manual clock and simulated wave devices described in JSON. Device time moves
// only when the test moves the clock, so a test alternates two things: advance to a deadline, then
// wait in real time until the device's thread has reacted. Without that wait the next advance
// would race with the thread.
class WinmmDeviceTest : public ::testing::Test {
 protected:
  // Call this once per test, before a device is initialised. The scope is built over the backend
  // just made, so a second call would replace the backend while the earlier scope still stood on
  // it.
  void Install(const std::wstring& devices) {
    backend_ = std::make_unique<wave::SimulatedWaveBackend>(wave_test::Devices(devices));
    scope_ = std::make_unique<wave::ScopedWaveBackend>(*backend_);
  }
  // The count belongs to the backend and not to one device object, so it keeps adding up when a
  // test opens the same device several times.
  uint32_t Calls(WaveDirection direction, uint32_t device, WaveCall call) {
    return backend_->GetCallCount(direction, device, call);
  }
  // Waits (real time, at most 5 s) until the device has seen `count` calls of the kind.
  bool WaitForCalls(WaveDirection direction, uint32_t device, WaveCall call, uint32_t count) {
    return test_support::WaitFor([&] { return Calls(direction, device, call) >= count; }, 5s);
  }
  // Moves the clock to the next device deadline.
  void Step() {
    // Blocks until a device has something due. A failed assertion returns from Step() alone: the
    // test body goes on, and its next wait is what ends it.
    const uint64_t deadline = wave_test::WaitForDeadline(clock_);
    ASSERT_NE(deadline, foundation::kNoDeadline);
    clock_.AdvanceTo(deadline);
  }
  // Devices local to the test body are already destroyed here, so they have gone while the backend
  // was still installed. The scope then has to go before the backend it refers to.
  void TearDown() override { scope_.reset(); }

  // Declaration order matters: the clock is built before the scope that installs it, and both
  // outlive the backend, because members are destroyed in reverse order.
  foundation::ManualClock clock_;
  foundation::ScopedClock clockScope_{clock_};
  std::unique_ptr<wave::SimulatedWaveBackend> backend_;
  std::unique_ptr<wave::ScopedWaveBackend> scope_;
};

TEST(WinmmWaveFunctionsTest, ConvertsPcmFormatsToWaveFormats) {
  struct Case {
    AudioCodecType type;
    uint16_t tag;
    uint16_t bits;
  };
  // Tag 1 is integer PCM and tag 3 is IEEE float. A planar type gets the same format as an
  // interleaved one, since the wave format has no field for the layout. Types without a matching
  // tag still give a format, with tag 0, and it is left to the open call to refuse it.
  const Case cases[] = {
      {AudioCodecType::PCM16Fixed, 1, 16},  {AudioCodecType::PCM24Fixed, 1, 24}, {AudioCodecType::PCM32FixedP, 1, 32},
      {AudioCodecType::PCM32Float, 3, 32},  {AudioCodecType::PCM64FloatP, 3, 64}, {AudioCodecType::PCM8FixedU, 0, 8},
      {AudioCodecType::PCM16FixedM, 0, 16}, {AudioCodecType::PCM32FloatM, 0, 32},
  };
  for (const Case& c : cases) {
    const std::optional<wave::WaveFormat> format = ToWaveFormat(AudioFormat(c.type, 48000, 2));
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->FormatTag, c.tag) << static_cast<int>(c.type);
    EXPECT_EQ(format->BitsPerSample, c.bits);
    // For 24-bit stereo this is 2 * 24 / 8 = 6 bytes a frame, and 48000 * 6 = 288000 bytes a
    // second.
    EXPECT_EQ(format->BlockAlign, 2 * c.bits / 8);
    EXPECT_EQ(format->AvgBytesPerSec, 48000u * 2 * c.bits / 8);
    EXPECT_EQ(format->ExtraSize, 0);
  }
  const std::optional<wave::WaveFormat> stereo16 = ToWaveFormat(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2));
  EXPECT_EQ(stereo16->BlockAlign, 4);
  EXPECT_EQ(stereo16->AvgBytesPerSec, 192000u);
  // A codec that is not PCM gives no format at all, unlike the PCM types above that come back with
  // tag 0.
  EXPECT_FALSE(ToWaveFormat(AudioFormat(AudioCodecType::OPUS, 48000, 2)).has_value());
}

TEST_F(WinmmDeviceTest, ErrorTextsNameTheDeviceOrTheFailedCapabilityRead) {
  Install(LR"([{"Name": "Line In", "Direction": "Input",
                "Failures": [{"Call": "GetDevCaps", "Nth": 1, "Result": 6}, {"Call": "GetDevCaps", "Nth": 2, "Result": 7}]},
               {"Name": "Speakers", "Direction": "Output"}])");
  // The order of these three calls matters. Each reads the device's capabilities anew to find its
  // name: the first read fails with 6, the second with 7, and the third succeeds. When the read
  // fails, its own error is reported and the code passed in does not appear in the text.
  EXPECT_EQ(GetWaveInErrorText(0, wave::kWaveBadFormat), L"No driver loaded (for 'waveInGetDevCaps')");
  EXPECT_EQ(GetWaveInErrorText(0, wave::kWaveBadFormat), L"No memory within 'waveInGetDevCaps'");
  EXPECT_EQ(GetWaveInErrorText(0, wave::kWaveBadFormat),
            L"Device: 'Line In'; Error: The device does not support the audio format.");
  // There is one output, number 0, so number 5 fails in the capability read itself.
  EXPECT_EQ(GetWaveOutErrorText(5, wave::kWaveBadFormat), L"Bad device ID (for 'waveOutGetDevCaps')");
  // The mapper is not a device number, yet it resolves to a real device, here the only output, and
  // the text carries that device's name.
  EXPECT_EQ(GetWaveOutErrorText(wave::kWaveMapper, wave::kWaveAllocated),
            L"Device: 'Speakers'; Error: The device is already in use.");
}

TEST_F(WinmmDeviceTest, LifeCycleRulesAndTheirTexts) {
  Install(LR"([{"Name": "In", "Direction": "Input"}, {"Name": "Out", "Direction": "Output"}])");
  AudioCaptureDeviceWinmm capture;
  AudioPlaybackDeviceWinmm playback;
  EXPECT_EQ(capture.GetFramesProcessed(), 0u);
  // Before Init, Start is refused, while Stop and Deinit do nothing and leave the state at
  // Created.
  EXPECT_EQ(capture.Start().GetErrorText(), kCannotStartText);
  capture.Stop();
  capture.Deinit();
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Created);

  struct Refused {
    AudioDeviceInitSettings settings;
    const wchar_t* text;
  };
  // The first three are turned down by the device's own checks. The 8-bit format passes those,
  // because it is PCM, and fails in the open call, so its text names waveInOpen and the device.
  const Refused refused[] = {
      {Settings(L"In", AudioCodecType::OPUS, 2, 480, 960), L"Cannot init: audio format is not PCM"},
      {Settings(L"In", AudioCodecType::PCM16Fixed, 2, 0, 960), L"Cannot init: period size is 0"},
      {Settings(L"In", AudioCodecType::PCM16Fixed, 2, 480, 0), L"Cannot init: buffer size is 0"},
      {Settings(L"In", AudioCodecType::PCM8FixedU, 2, 480, 960),
       L"Init(). waveInOpen Error: Device: 'In'; Error: The device does not support the audio format."},
  };
  // The same object is used for each case: a refused Init has to leave it in Created, or the next
  // Init would fail with the life cycle text instead of its own.
  for (const Refused& r : refused) {
    EXPECT_EQ(capture.Init(r.settings).GetErrorText(), r.text);
    EXPECT_EQ(capture.GetState(), AudioDeviceState::Created);
  }

  // A planar format passes Init, since its wave format equals the interleaved one, and is refused
  // only by Start. Start checks for a callback first, so the format text appears once a callback
  // is set.
  ASSERT_TRUE(capture.Init(Settings(L"In", AudioCodecType::PCM16FixedP, 2, 480, 960)).IsOk());
  EXPECT_EQ(capture.Init(Settings(L"In", AudioCodecType::PCM16Fixed, 2, 480, 960)).GetErrorText(), kCannotInitText);
  EXPECT_EQ(capture.Start().GetErrorText(), L"Cannot start: sink callback not set");
  capture.SetDataCallback([](const uint8_t*, size_t) {});
  EXPECT_EQ(capture.Start().GetErrorText(), L"Cannot start: wrong audio format");  // planar
  capture.Deinit();
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Created);

  ASSERT_TRUE(playback.Init(Settings(L"Out", AudioCodecType::PCM16Fixed, 2, 480, 960)).IsOk());
  EXPECT_EQ(playback.Start().GetErrorText(), L"Cannot start: source callback not set");
  EXPECT_EQ(playback.GetPeriodSize(), 480u);
  EXPECT_EQ(playback.GetSampleRate(), 48000u);
}

TEST_F(WinmmDeviceTest, OneHeaderPerPeriodOfTheBuffer) {
  Install(LR"([{"Name": "In", "Direction": "Input"}])");
  // The number of headers is the buffer divided by the period, rounded up: 1000 / 480 gives 3, and
  // 481 / 480 gives 2, so a single extra frame costs a whole header.
  const struct {
    uint32_t buffer;
    uint32_t headers;
  } cases[] = {{1000, 3}, {960, 2}, {480, 1}, {481, 2}};
  // A running total, because the backend goes on counting over all rounds on the same input: 3, 5,
  // 6, then 8.
  uint32_t prepared = 0;
  for (const auto& c : cases) {
    AudioCaptureDeviceWinmm capture;
    Counter counter;
    capture.SetDataCallback([&](const uint8_t* data, size_t bytes) { counter.Add(data, bytes); });
    ASSERT_TRUE(capture.Init(Settings(L"In", AudioCodecType::PCM16Fixed, 2, 480, c.buffer)).IsOk());
    ASSERT_TRUE(capture.Start().IsOk());
    Step();  // the first header is due once every header has been queued
    ASSERT_TRUE(counter.WaitFor(1));
    capture.Deinit();
    prepared += c.headers;
    EXPECT_EQ(Calls(WaveDirection::Input, 0, WaveCall::PrepareHeader), prepared) << c.buffer;
  }
}

TEST_F(WinmmDeviceTest, UnknownNamesAndDefaultOpenTheMapper) {
  Install(LR"([{"Name": "First", "Direction": "Output"}, {"Name": "Second", "Direction": "Output", "Default": true}])");
  // Names are matched exactly, including case, so "first" does not find "First" and falls to the
  // mapper, which opens the device marked as default, number 1.
  const struct {
    const wchar_t* name;
    uint32_t opened;  // device number
  } cases[] = {{L"Default", 1}, {L"Nothing like it", 1}, {L"First", 0}, {L"first", 1}, {L"Second", 1}};
  uint32_t opens[2] = {0, 0};
  for (const auto& c : cases) {
    AudioPlaybackDeviceWinmm playback;
    ASSERT_TRUE(playback.Init(Settings(c.name, AudioCodecType::PCM16Fixed, 2, 480, 960)).IsOk());
    // Both counts are checked each round, so opening the wrong device shows up as well as failing
    // to open the right one.
    ++opens[c.opened];
    EXPECT_EQ(Calls(WaveDirection::Output, 0, WaveCall::Open), opens[0]) << c.name;
    EXPECT_EQ(Calls(WaveDirection::Output, 1, WaveCall::Open), opens[1]) << c.name;
  }
}

TEST_F(WinmmDeviceTest, CaptureWithBothCallbacksDeliversToTheBufferCallbackOnly) {
  Install(LR"([{"Name": "In", "Direction": "Input", "Source": {"Kind": "Ramp"}}])");
  AudioCaptureDeviceWinmm capture;
  Counter buffers;
  Counter data;
  // With both callbacks set, the buffer callback takes precedence and the data callback must stay
  // silent, which the zero count below checks.
  capture.SetBufferCallback([&](const AudioBufferPtr& buffer) {
    EXPECT_EQ(buffer->GetNumFrames(), 480u);
    buffers.Add(buffer->GetData(), buffer->GetDataSize());
  });
  capture.SetDataCallback([&](const uint8_t* bytes, size_t size) { data.Add(bytes, size); });
  // 1440 / 480 makes three headers, hence the 3 in the AddBuffer counts below.
  ASSERT_TRUE(capture.Init(Settings(L"In", AudioCodecType::PCM16Fixed, 1, 480, 1440)).IsOk());
  ASSERT_TRUE(capture.Start().IsOk());
  for (size_t i = 1; i <= 4; ++i) {
    Step();
    ASSERT_TRUE(buffers.WaitFor(i));
    // Three calls queue the ring at the start and each delivered period adds one, so after step i
    // the count is 3 + i. Waiting for it keeps the ring full before the clock moves again.
    ASSERT_TRUE(WaitForCalls(WaveDirection::Input, 0, WaveCall::AddBuffer, 3 + i));
  }
  EXPECT_EQ(data.Calls(), 0u);
  const std::vector<int16_t> samples = buffers.Samples();
  ASSERT_EQ(samples.size(), 4u * 480);
  // The ramp starts at 0 with the input and rises by one per frame, so a lost, repeated or
  // reordered period would break the equality. The last value, 1919, is far from the 16-bit limit.
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], static_cast<int16_t>(i)) << i;
  EXPECT_EQ(capture.GetFramesProcessed(), 4u * 480);
  capture.Stop();
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Initialized);
}

TEST_F(WinmmDeviceTest, RecoveryRestartsTheInputAndLosesOnlyTheFailureTime) {
  // The fifth and sixth queuing calls fail: the second period's re-queue and its immediate retry.
  Install(LR"([{"Name": "In", "Direction": "Input", "Source": {"Kind": "Ramp"},
                "Failures": [{"Call": "AddBuffer", "Nth": 5, "Count": 2, "Result": 7}]}])");
  AudioCaptureDeviceWinmm capture;
  Counter counter;
  std::mutex statesMutex;
  std::vector<std::pair<AudioDeviceState, bool>> states;  // state and whether the info was OK
  capture.SetDataCallback([&](const uint8_t* data, size_t bytes) { counter.Add(data, bytes); });
  capture.SetStateCallback([&](AudioDeviceState state, const ErrInfo& info) {
    std::lock_guard<std::mutex> lock(statesMutex);
    states.emplace_back(state, info.IsOk());
  });
  ASSERT_TRUE(capture.Init(Settings(L"In", AudioCodecType::PCM16Fixed, 1, 480, 1440)).IsOk());
  ASSERT_TRUE(capture.Start().IsOk());
  // The manual clock has not moved since Start, so this is exactly the tick at which the input
  // began.
  const uint64_t started = clock_.PerfCounter();
  Step();
  ASSERT_TRUE(counter.WaitFor(1));
  // Calls 1 to 3 fill the ring and call 4 puts the first period back. Call 5, the first to fail,
  // is therefore the second period's.
  ASSERT_TRUE(WaitForCalls(WaveDirection::Input, 0, WaveCall::AddBuffer, 4));
  Step();  // the second period comes back; queuing it fails twice
  ASSERT_TRUE(counter.WaitFor(2));
  const uint64_t retry = started + 520 * kMs;  // failed at 20 ms, retried after 500 ms
  ASSERT_TRUE(wave_test::WaitForDeadlineAt(clock_, retry));
  // A device in recovery still counts as running. The state callback does not report Recovery: it
  // gets Started together with a failed info, so a listener has to look at the info to notice the
  // fault.
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Recovery);
  EXPECT_TRUE(capture.IsRunning());
  {
    // The lock is kept to this block because the state callback takes the same mutex on recovery;
    // it must be free before the clock moves on.
    std::lock_guard<std::mutex> lock(statesMutex);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], std::make_pair(AudioDeviceState::Started, false));
  }
  clock_.AdvanceTo(retry);
  ASSERT_TRUE(WaitForCalls(WaveDirection::Input, 0, WaveCall::Start, 2));  // queued again and restarted
  Step();
  ASSERT_TRUE(counter.WaitFor(3));
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Started);
  {
    std::lock_guard<std::mutex> lock(statesMutex);
    ASSERT_EQ(states.size(), 2u);
    // Recovery is announced by a second callback with the same state and an OK info. The ordinary
    // start gave no callback, so there are two entries in all.
    EXPECT_EQ(states[1], std::make_pair(AudioDeviceState::Started, true));
  }
  const std::vector<int16_t> samples = counter.Samples();
  ASSERT_EQ(samples.size(), 3u * 480);
  EXPECT_EQ(samples[959], 959);
  // The source runs on with the clock while nothing is queued: 500 ms at 48 frames per ms is
  // 24000, so the third period starts at 24960 instead of 960.
  EXPECT_EQ(samples[960], 960 + 24000);  // the 500 ms between the failure and the restart
  for (size_t i = 961; i < samples.size(); ++i) ASSERT_EQ(samples[i], samples[i - 1] + 1) << i;
  capture.Deinit();
}

TEST_F(WinmmDeviceTest, FailedStartAndFailedResetLeaveADeviceThatCanBeDeinitialised) {
  Install(LR"([{"Name": "In", "Direction": "Input",
                "Failures": [{"Call": "Start", "Nth": 1, "Result": 1}, {"Call": "Reset", "Nth": 1, "Result": 1}]}])");
  AudioCaptureDeviceWinmm capture;
  Counter counter;
  capture.SetDataCallback([&](const uint8_t* data, size_t bytes) { counter.Add(data, bytes); });
  ASSERT_TRUE(capture.Init(Settings(L"In", AudioCodecType::PCM16Fixed, 2, 480, 960)).IsOk());
  // The first start fails after the device was opened. It stays open and in Initialized, so the
  // next Start works without another Init.
  EXPECT_EQ(capture.Start().GetErrorText(),
            L"Start(). waveInStart Error: Device: 'In'; Error: The device reported an unspecified error.");
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Initialized);
  ASSERT_TRUE(capture.Start().IsOk());
  Step();
  ASSERT_TRUE(counter.WaitFor(1));
  // This is the number of handles open now, not the number of open calls, which is why it can fall
  // back to 0 below.
  EXPECT_EQ(backend_->GetOpenCount(WaveDirection::Input, 0), 1u);
  capture.Stop();  // the reset fails: the device is closed all the same
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Initialized);
  EXPECT_EQ(backend_->GetOpenCount(WaveDirection::Input, 0), 0u);
  // The state says Initialized although the handle is gone, so Start fails with an invalid handle;
  // Deinit still brings the device back to Created.
  EXPECT_EQ(capture.Start().GetErrorText(),
            L"Start(). waveInStart Error: Device: 'In'; Error: The device handle is not valid.");
  capture.Deinit();
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Created);
}

TEST_F(WinmmDeviceTest, ShortPeriodPlaysOutAndDrainsOnce) {
  test_support::TempFolder folder;
  const std::wstring recording = (folder.Path() / "out.wav").wstring();
  Install(LR"([{"Name": "Out", "Direction": "Output", "RecordPath": ")" + recording + LR"("}])");
  {
    AudioPlaybackDeviceWinmm playback;
    Counter drained;
    // Filled on the device's thread without a lock. It is read only after the drained callback has
    // been waited for, when the source is no longer asked.
    std::vector<AudioDeviceState> seen;
    playback.SetDataCallback([&](uint8_t* data, size_t bytes) -> size_t {
      EXPECT_EQ(bytes, 1920u);
      seen.push_back(playback.GetState());
      std::memset(data, 0x11, 100);
      // Returning less than was asked for marks the end of the source: 100 of 1920 bytes are 25
      // frames, they are played, and the callback is not called again even though the ring has
      // three headers.
      return 100;
    });
    playback.SetDrainedCallback([&] { drained.Tick(); });
    ASSERT_TRUE(playback.Init(Settings(L"Out", AudioCodecType::PCM16Fixed, 2, 480, 1440)).IsOk());
    ASSERT_TRUE(playback.Start().IsOk());
    Step();  // the 25 frames play
    ASSERT_TRUE(drained.WaitFor(1));
    // Draining takes the device back to Initialized by itself, without a call to Stop.
    EXPECT_EQ(playback.GetState(), AudioDeviceState::Initialized);
    EXPECT_FALSE(playback.IsRunning());
    EXPECT_EQ(seen, std::vector<AudioDeviceState>{AudioDeviceState::Started});
    EXPECT_EQ(Calls(WaveDirection::Output, 0, WaveCall::Write), 1u);
    // Real time: a second drained call would have come within this pause.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(drained.Calls(), 1u);
    playback.Deinit();
  }
  const std::string file = test_support::ReadBytes(folder.Path() / "out.wav");
  // Past the header the recording holds exactly the 100 bytes, so the short period was not padded
  // to its full 1920.
  EXPECT_EQ(file.substr(RIFF::WavePcmHeader::kSize), std::string(100, '\x11'));
}

TEST_F(WinmmDeviceTest, EmptySourceDrainsWithoutWriting) {
  Install(LR"([{"Name": "Out", "Direction": "Output"}])");
  AudioPlaybackDeviceWinmm playback;
  Counter drained;
  std::atomic<int> asked{0};
  playback.SetDataCallback([&](uint8_t*, size_t) -> size_t {
    ++asked;
    // Zero bytes on the first request end the source at once. Nothing is queued, so no deadline
    // exists, and the test waits for the drained callback without moving the clock.
    return 0;
  });
  playback.SetDrainedCallback([&] { drained.Tick(); });
  ASSERT_TRUE(playback.Init(Settings(L"Out", AudioCodecType::PCM16Fixed, 2, 480, 1440)).IsOk());
  ASSERT_TRUE(playback.Start().IsOk());
  ASSERT_TRUE(drained.WaitFor(1));
  EXPECT_EQ(playback.GetState(), AudioDeviceState::Initialized);
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(Calls(WaveDirection::Output, 0, WaveCall::Write), 0u);
  // Headers are prepared only when there is data for them, so an empty source leaves none
  // prepared.
  EXPECT_EQ(Calls(WaveDirection::Output, 0, WaveCall::PrepareHeader), 0u);
}

TEST_F(WinmmDeviceTest, PlaybackBufferCallbackFillsThePeriodAndLoopsBackIntoCapture) {
  Install(LR"([{"Name": "Out", "Direction": "Output"},
               {"Name": "Back", "Direction": "Input", "Source": {"Kind": "Loop", "Device": "Out"}}])");
  AudioPlaybackDeviceWinmm playback;
  AudioCaptureDeviceWinmm capture;
  // Numbers the samples across all periods. Eight periods of 480 are written at most before the
  // checks, 3840 values, so the counter does not wrap.
  int16_t next = 0;
  // This callback returns nothing, so it cannot signal an end as the data callback does: the whole
  // period counts as filled.
  playback.SetBufferCallback([&](const AudioBufferPtr& buffer) {
    auto* samples = reinterpret_cast<int16_t*>(buffer->GetData());
    for (uint64_t i = 0; i < buffer->GetDataSize() / 2; ++i) samples[i] = next++;
  });
  Counter recorded;
  capture.SetDataCallback([&](const uint8_t* data, size_t bytes) { recorded.Add(data, bytes); });
  ASSERT_TRUE(playback.Init(Settings(L"Out", AudioCodecType::PCM16Fixed, 1, 480, 960)).IsOk());
  ASSERT_TRUE(capture.Init(Settings(L"Back", AudioCodecType::PCM16Fixed, 1, 480, 960)).IsOk());
  // The output writes its two periods before the input starts; from then on each step waits
  // until both devices have queued again what they took back, so neither runs dry.
  ASSERT_TRUE(playback.Start().IsOk());
  ASSERT_TRUE(WaitForCalls(WaveDirection::Output, 0, WaveCall::Write, 2));
  ASSERT_TRUE(capture.Start().IsOk());
  ASSERT_TRUE(WaitForCalls(WaveDirection::Input, 0, WaveCall::AddBuffer, 2));
  // Both devices started at the same clock tick with equal periods, so one step brings a period
  // back from each. The waits then cover the recorded data and both re-queues, two initial calls
  // plus one per step.
  for (size_t i = 1; i <= 6; ++i) {
    Step();
    ASSERT_TRUE(recorded.WaitFor(i));
    ASSERT_TRUE(WaitForCalls(WaveDirection::Input, 0, WaveCall::AddBuffer, 2 + i));
    ASSERT_TRUE(WaitForCalls(WaveDirection::Output, 0, WaveCall::Write, 2 + i));
  }
  // The input records what the output was given, in order.
  const std::vector<int16_t> samples = recorded.Samples();
  ASSERT_EQ(samples.size(), 6u * 480);
  for (size_t i = 1; i < samples.size(); ++i) ASSERT_EQ(samples[i], samples[i - 1] + 1) << i;
  EXPECT_EQ(samples[0], 0);
  // Counts frames that have been played, not frames written: eight periods were queued by now, but
  // six have come back.
  EXPECT_EQ(playback.GetFramesProcessed(), 6u * 480);
}

TEST_F(WinmmDeviceTest, TenMinutesAtPlus100PpmDeliverTheSkewedFrameCount) {
  Install(LR"([{"Name": "In", "Direction": "Input", "SkewPpm": 100}])");
  AudioCaptureDeviceWinmm capture;
  Counter counter;
  // Ticks instead of storing, because ten minutes of 16-bit stereo would pile up about 115 MB.
  capture.SetDataCallback([&](const uint8_t*, size_t) { counter.Tick(); });
  ASSERT_TRUE(capture.Init(Settings(L"In", AudioCodecType::PCM16Fixed, 2, 9600, 28800)).IsOk());
  ASSERT_TRUE(capture.Start().IsOk());
  const uint64_t end = clock_.PerfCounter() + 600 * foundation::kTicksPerSecond;
  // No condition in the loop head: it ends at the first deadline beyond the ten minutes, which
  // belongs to a period that is still incomplete then.
  for (size_t periods = 1;; ++periods) {
    const uint64_t deadline = wave_test::WaitForDeadline(clock_);
    if (deadline > end) break;
    clock_.AdvanceTo(deadline);
    ASSERT_TRUE(counter.WaitFor(periods));
    ASSERT_TRUE(WaitForCalls(WaveDirection::Input, 0, WaveCall::AddBuffer, static_cast<uint32_t>(3 + periods)));
  }
  clock_.AdvanceTo(end);
  // At +100 ppm the device runs at 48004.8 frames a second, 28802880 in 600 seconds.
  const double expected = 48000.0 * 600 * (1 + 1e-4);
  EXPECT_NEAR(static_cast<double>(capture.GetFramesProcessed()), expected, 9600.0);
  // Only whole periods are counted: 28802880 / 9600 is 3000.3, so 3000 are delivered and the
  // remaining 2880 frames are still in the open header.
  EXPECT_EQ(capture.GetFramesProcessed(), 3000u * 9600);
  capture.Deinit();
}

}  // namespace
}  // namespace media
