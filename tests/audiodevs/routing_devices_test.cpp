// Routing drivers and devices made by the audio system over simulated wave devices: the
// physical device opened once for both routers, the Init texts, the loopback clock, the
// channel-tagged words and a physical capture device that never pulls playback audio.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audiodevs/audio_system.h"
#include "audiodevs/routers/audio_routing_device.h"
#include "audiodevs/routers/audio_routing_driver.h"
#include "foundation/time/clock.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_backend.h"
#include "support/wave_test_support.h"

namespace media {
namespace {

using namespace std::chrono_literals;
// At the 48000 Hz used by the drivers here, 480 samples are 10 ms. The loopback test advances its
// clock by 10 ms per tick, so the two must change together.
constexpr uint32_t kPeriod = 480;

// Builds a driver whose playback and capture sides carry the same routings, so one name, such as
// "Desk:mono(01)", exists in both directions. With mono and stereo switched on, N channels give N
// mono devices and N/2 stereo pairs: 4 channels give mono 01 to 04 plus 01:02 and 03:04. An
// Undefined direction with an empty physical name makes a driver that runs on a loopback clock
// instead of a wave device.
AudioRoutingDriverConfig Driver(const std::wstring& name, uint32_t channels, AudioDeviceDirection physical,
                                const std::wstring& physicalName = L"", bool tagged = false) {
  AudioRoutingDriverConfig config;
  config.Name = name;
  config.NumChannels = channels;
  config.SampleRate = 48000;
  config.PeriodSizeSamples = kPeriod;
  config.BufferSizeSamples = 4 * kPeriod;
  config.PhysicalDirection = physical;
  config.PhysicalDeviceName = physicalName;
  config.ChannelTagged = tagged;
  for (AudioRoutingConfig* routing : {&config.PlaybackRouting, &config.CaptureRouting}) {
    routing->Mono = true;
    routing->Stereo = true;
  }
  return config;
}

// The default rate and sample type are the ones the routers accept; tests override them to provoke
// an Init error. 32-bit float also matters to Recorder and Constant, which treat the raw bytes as
// 4-byte floats.
AudioDeviceInitSettings Settings(const std::wstring& name, uint32_t channels, uint32_t rate = 48000,
                                 AudioCodecType type = AudioCodecType::PCM32Float) {
  AudioDeviceInitSettings settings;
  settings.Name = name;
  settings.Format = AudioFormat(type, rate, channels);
  settings.PeriodSizeSamples = kPeriod;
  settings.BufferSizeSamples = 4 * kPeriod;
  return settings;
}

// The last block a capture routing device delivered, and how many came.
class Recorder {
 public:
  // The returned callback holds a pointer to this Recorder, so the Recorder must outlive the last
  // delivery. The byte count must be a multiple of 4: the vector is sized by bytes / 4, but the
  // copy uses the full byte count.
  IAudioCaptureDevice::DataCallback Callback() {
    return [this](const uint8_t* data, size_t bytes) {
      std::lock_guard<std::mutex> lock(mutex_);
      last_.resize(bytes / 4);
      std::memcpy(last_.data(), data, bytes);
      ++blocks_;
      changed_.notify_all();
    };
  }
  // Waits up to 5 s of real time, not of the manual clock, and returns false on timeout. The >=
  // lets the wait succeed when further blocks have already arrived.
  bool WaitFor(size_t blocks) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return blocks_ >= blocks; });
  }
  // Returns a copy made under the lock, so a block arriving later can't change what the test is
  // comparing.
  std::vector<float> Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  size_t Blocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> last_;
  size_t blocks_ = 0;
};

// Plays `values` (one per channel) in every frame; counts the calls.
IAudioPlaybackDevice::DataCallback Constant(std::vector<float> values, size_t* calls = nullptr) {
  // The sample index modulo the value count selects the channel, so `values` needs one entry per
  // channel and must not be empty. With {0.5, -0.5}, samples 0, 1, 2, 3 become 0.5, -0.5, 0.5,
  // -0.5. Returning `bytes` reports the whole buffer as filled.
  return [values, calls](uint8_t* data, size_t bytes) {
    if (calls != nullptr) ++*calls;
    const size_t samples = bytes / 4;
    for (size_t i = 0; i < samples; ++i) std::memcpy(data + 4 * i, &values[i % values.size()], 4);
    return bytes;
  };
}

// Member order matters. The manual clock is installed before the simulated backend is built, and
// the backend is put in place before the audio system is taken into use; destruction runs in
// reverse. Init comes in the constructor body, when all of these exist.
class RoutingTest : public ::testing::Test {
 protected:
  RoutingTest()
      : backend_(wave_test::Devices(LR"([{"Name": "Out", "Direction": "Output", "Channels": 4},
                                          {"Name": "In", "Direction": "Input", "Channels": 2,
                                           "Source": {"Kind": "Ramp"}}])")),
        scope_(backend_) {
    AudioSystemInitParams params;
    params.RoutingDrivers = {Driver(L"Desk", 4, AudioDeviceDirection::Playback, L"Out"),
                             Driver(L"Loop", 2, AudioDeviceDirection::Undefined),
                             Driver(L"Tag", 4, AudioDeviceDirection::Undefined, L"", true),
                             Driver(L"Rec", 2, AudioDeviceDirection::Capture, L"In")};
    EXPECT_TRUE(system_.Init(params));
  }
  std::unique_ptr<IAudioCaptureDevice> Capture() { return system_.CreateCaptureDevice(AudioDriverType::Router); }
  std::unique_ptr<IAudioPlaybackDevice> Playback() { return system_.CreatePlaybackDevice(AudioDriverType::Router); }
  // The loopback clock of a driver, switched to the test's ticks; call after a device's Init.
  Network::ISyncManager& TestTicks(const std::wstring& deviceName) {
    Network::ISyncManager* clock = system_.GetRoutingDriver(deviceName)->GetLoopbackClock();
    EXPECT_NE(clock, nullptr);
    // With external ticks, the test decides when a loopback period happens, so block counts can be
    // checked exactly.
    EXPECT_TRUE(clock->SetSyncType(Network::ISyncManager::kTypeExternalTick).IsOk());
    return *clock;
  }

  foundation::ManualClock clock_;
  foundation::ScopedClock clockScope_{clock_};
  wave::SimulatedWaveBackend backend_;
  wave::ScopedWaveBackend scope_;
  AudioSystemUse use_;
  AudioSystem& system_ = AudioSystem::Instance();
};

TEST_F(RoutingTest, ListsTheDevicesOfEveryDriverAndFindsTheirDriver) {
  std::vector<AudioDeviceRef> refs;
  system_.GetPlaybackDevices(refs, {AudioDriverType::Router}, false);
  ASSERT_EQ(refs.size(), 18u);  // Desk and Tag: 4 mono and 2 stereo each; Loop and Rec: 2 and 1
  EXPECT_EQ(refs.front(), (AudioDeviceRef{L"Desk:mono(01)", AudioDeviceDirection::Playback, AudioDriverType::Router}));
  EXPECT_EQ(system_.FindDevice(L"Loop:stereo(01:02)", AudioDeviceDirection::Capture, {AudioDriverType::Router}, false),
            (AudioDeviceRef{L"Loop:stereo(01:02)", AudioDeviceDirection::Capture, AudioDriverType::Router}));
  EXPECT_EQ(system_.GetRoutingDriver(L"Desk:mono(03)"), system_.GetRoutingDriver(L"Desk:stereo(01:02)"));
  EXPECT_NE(system_.GetRoutingDriver(L"Desk:mono(03)"), system_.GetRoutingDriver(L"Loop:mono(01)"));
  // A known driver prefix is not enough: the part after the colon must also name one of that
  // driver's devices.
  EXPECT_EQ(system_.GetRoutingDriver(L"Desk:bypass"), nullptr);
}

TEST_F(RoutingTest, InitTextsAndOnePhysicalDeviceForBothRouters) {
  const auto text = [](ErrInfo result) { return result.GetErrorText(); };
  auto capture = Capture();
  EXPECT_EQ(text(capture->Start()), L"Cannot start: state is not Initialized");
  // A failed Init leaves the device in its Created state, so the same object can go through four
  // failures and still succeed below.
  EXPECT_EQ(text(capture->Init(Settings(L"Nowhere:mono(01)", 1))), L"Cannot init: Can not get audio router");
  EXPECT_EQ(text(capture->Init(Settings(L"Desk:mono(01)", 2))), L"Incorrect number of channels");
  EXPECT_EQ(text(capture->Init(Settings(L"Desk:mono(01)", 1, 44100))), L"Incorrect sample rate");
  EXPECT_EQ(text(capture->Init(Settings(L"Desk:mono(01)", 1, 48000, AudioCodecType::PCM16Fixed))),
            L"Incorrect AudioCodecType");
  EXPECT_EQ(capture->GetPeriodSize(), 0u);  // no router after a failed Init
  // The rejected settings must not have opened the physical output.
  EXPECT_EQ(backend_.GetOpenCount(wave::WaveDirection::Output, 0), 0u);

  ASSERT_TRUE(capture->Init(Settings(L"Desk:mono(01)", 1)).IsOk());
  EXPECT_EQ(text(capture->Init(Settings(L"Desk:mono(01)", 1))), L"Cannot init: state is not Created");
  EXPECT_EQ(capture->GetPeriodSize(), kPeriod);
  EXPECT_EQ(backend_.GetOpenCount(wave::WaveDirection::Output, 0), 1u);
  auto playback = Playback();
  ASSERT_TRUE(playback->Init(Settings(L"Desk:stereo(03:04)", 2)).IsOk());
  // This counts Open calls rather than open handles, so closing and reopening the device for the
  // second router would be noticed too.
  EXPECT_EQ(backend_.GetCallCount(wave::WaveDirection::Output, 0, wave::WaveCall::Open), 1u);
  playback->SetDataCallback(Constant({0.5f, -0.5f}));
  ASSERT_TRUE(playback->Start().IsOk());
  ASSERT_TRUE(capture->Start().IsOk());
  capture->Deinit();
  // The playback router still uses the physical device, so it stays open until the last routing
  // device is deinitialized.
  EXPECT_EQ(backend_.GetOpenCount(wave::WaveDirection::Output, 0), 1u);
  playback->Deinit();
  EXPECT_EQ(backend_.GetOpenCount(wave::WaveDirection::Output, 0), 0u);
  // A later Init opens it again.
  ASSERT_TRUE(playback->Init(Settings(L"Desk:stereo(03:04)", 2)).IsOk());
  EXPECT_EQ(backend_.GetOpenCount(wave::WaveDirection::Output, 0), 1u);
}

TEST_F(RoutingTest, LoopbackDeliversThePlayedBlockInTheSameTick) {
  auto playback = Playback();
  auto left = Capture();
  auto right = Capture();
  ASSERT_TRUE(playback->Init(Settings(L"Loop:mono(01)", 1)).IsOk());
  ASSERT_TRUE(left->Init(Settings(L"Loop:mono(01)", 1)).IsOk());
  ASSERT_TRUE(right->Init(Settings(L"Loop:stereo(01:02)", 2)).IsOk());
  Network::ISyncManager& ticks = TestTicks(L"Loop:mono(01)");
  size_t pulled = 0;
  Recorder leftRecorder;
  Recorder pairRecorder;
  playback->SetDataCallback(Constant({0.25f}, &pulled));
  left->SetDataCallback(leftRecorder.Callback());
  right->SetDataCallback(pairRecorder.Callback());
  ASSERT_TRUE(left->Start().IsOk());
  ASSERT_TRUE(right->Start().IsOk());
  ASSERT_TRUE(playback->Start().IsOk());
  for (size_t tick = 1; tick <= 3; ++tick) {
    // The first tick runs at the starting time; the later ones each come one period, 10 ms, after
    // the one before.
    if (tick > 1) clock_.AdvanceMs(10);
    ticks.Tick();
    // The counters are read without waiting, because Tick pulls the playback block and hands it to
    // both captures before it returns.
    EXPECT_EQ(pulled, tick);
    EXPECT_EQ(leftRecorder.Blocks(), tick);
    EXPECT_EQ(pairRecorder.Blocks(), tick);
  }
  EXPECT_EQ(leftRecorder.Last(), std::vector<float>(kPeriod, 0.25f));
  const std::vector<float> pair = pairRecorder.Last();
  ASSERT_EQ(pair.size(), 2 * kPeriod);
  EXPECT_EQ(pair[0], 0.25f);
  // Nothing plays into channel 2, so the right half of the stereo capture is silence.
  EXPECT_EQ(pair[1], 0.0f);
  // The count is in frames: 3 ticks of 480 give 1440.
  EXPECT_EQ(playback->GetFramesProcessed(), 3 * kPeriod);
}

TEST_F(RoutingTest, TaggedWordsCarryTheirChannel) {
  auto front = Playback();
  auto back = Playback();
  auto fourth = Capture();
  ASSERT_TRUE(front->Init(Settings(L"Tag:stereo(01:02)", 2)).IsOk());
  ASSERT_TRUE(back->Init(Settings(L"Tag:stereo(03:04)", 2)).IsOk());
  ASSERT_TRUE(fourth->Init(Settings(L"Tag:mono(04)", 1)).IsOk());
  // Called for its switch to external ticks alone. As the test never ticks, no loopback period
  // interferes with the direct calls to the driver below.
  TestTicks(L"Tag:mono(04)");
  front->SetDataCallback(Constant({1.0f, -1.0f}));
  back->SetDataCallback(Constant({0.25f, 0.0f}));
  Recorder recorder;
  fourth->SetDataCallback(recorder.Callback());
  ASSERT_TRUE(front->Start().IsOk());
  ASSERT_TRUE(back->Start().IsOk());
  ASSERT_TRUE(fourth->Start().IsOk());
  AudioRoutingDriver& driver = *system_.GetRoutingDriver(L"Tag:mono(04)");

  std::vector<uint32_t> words(kPeriod * 4);
  ASSERT_EQ(driver.PhysicalSource(reinterpret_cast<uint8_t*>(words.data()), words.size() * 4), words.size() * 4);
  for (size_t frame = 0; frame < kPeriod; ++frame) {
    // Each word holds a 24-bit sample in its upper bits and twice the zero-based channel index in
    // its low byte. Full scale 1.0 is clipped to 0x7FFFFF with tag 0, -1.0 is 0x800000 with tag 2,
    // 0.25 is 0x200000 with tag 4, and silence on the fourth channel leaves just tag 6.
    ASSERT_EQ(words[frame * 4 + 0], 0x7FFFFF00u) << frame;
    ASSERT_EQ(words[frame * 4 + 1], 0x80000002u) << frame;
    ASSERT_EQ(words[frame * 4 + 2], 0x20000004u) << frame;
    ASSERT_EQ(words[frame * 4 + 3], 0x00000006u) << frame;
  }

  // Words in any order land in the channel their tag names.
  std::vector<int32_t> captured(kPeriod * 4);
  for (size_t frame = 0; frame < kPeriod; ++frame) {
    // Slot 0 carries tag 6, and 6 / 2 = 3 is the zero-based index of mono(04). A driver that went
    // by slot position would deliver the 9 from slot 3 instead.
    captured[frame * 4 + 0] = (1000 << 8) | 6;  // channel 3
    captured[frame * 4 + 1] = (-7 << 8) | 0;
    captured[frame * 4 + 2] = (5 << 8) | 2;
    captured[frame * 4 + 3] = (9 << 8) | 4;
  }
  driver.PhysicalSink(reinterpret_cast<const uint8_t*>(captured.data()), captured.size() * 4);
  // The comparison is exact. The factor is close to 1 / 2^23 but, as a float, not identical to it,
  // so rewriting it as that division would change the expected value.
  EXPECT_EQ(recorder.Last(), std::vector<float>(kPeriod, 1000 * 1.1920930e-7f));
}

TEST_F(RoutingTest, PhysicalCaptureNeverPullsPlaybackAudio) {
  auto playback = Playback();
  auto capture = Capture();
  size_t pulled = 0;
  Recorder recorder;
  ASSERT_TRUE(playback->Init(Settings(L"Rec:mono(01)", 1)).IsOk());
  ASSERT_TRUE(capture->Init(Settings(L"Rec:mono(02)", 1)).IsOk());
  playback->SetDataCallback(Constant({0.5f}, &pulled));
  capture->SetDataCallback(recorder.Callback());
  ASSERT_TRUE(playback->Start().IsOk());
  ASSERT_TRUE(capture->Start().IsOk());
  for (size_t block = 1; block <= 2; ++block) {
    // Each round first gets the next deadline set on the manual clock, then advances exactly to
    // it, then waits for the block, which arrives on another thread. Waiting for the block before
    // the next advance keeps the rounds from overlapping.
    const uint64_t deadline = wave_test::WaitForDeadline(clock_);
    ASSERT_NE(deadline, foundation::kNoDeadline);
    clock_.AdvanceTo(deadline);
    ASSERT_TRUE(recorder.WaitFor(block));
  }
  // Playback was started and two capture blocks went by, yet its callback was never asked for
  // data.
  EXPECT_EQ(pulled, 0u);
  const std::vector<float> samples = recorder.Last();
  ASSERT_EQ(samples.size(), kPeriod);
  EXPECT_NE(samples[1], samples[0]);  // the ramp of the input's second channel
  // The recorder is declared after the devices and so is destroyed before them. Deinitializing
  // here ends the capture while the recorder its callback points to still exists.
  capture->Deinit();
  playback->Deinit();
}

}  // namespace
}  // namespace media
