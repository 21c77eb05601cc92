// The emulation devices on their own clocks, driven by external ticks on the manual clock: the
// tone's exact period, scaling and level, its phase across Stop/Start and Deinit/Init, the
// defaults of the audio system, the life-cycle texts, the quiet Deinit of a device its clock
// does not hold, and the tick count of ten minutes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audiodevs/audio_system.h"
#include "audiodevs/emulation/audio_capture_device_emulation.h"
#include "audiodevs/emulation/audio_playback_device_emulation.h"
#include "foundation/time/clock.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/dsp/audio_sin_gen.h"
#include "support/counting_debug_log.h"

namespace media {
namespace {

AudioDeviceInitSettingsEmulation Tone(uint32_t rate, uint32_t frequency, double levelDb = 0.0,
                                      AudioCodecType type = AudioCodecType::PCM16Fixed, uint32_t channels = 1,
                                      uint32_t period = 480) {
  AudioDeviceInitSettingsEmulation settings;
  settings.Name = L"Sinus";
  settings.Format = AudioFormat(type, rate, channels);
  settings.PeriodSizeSamples = period;
  settings.BufferSizeSamples = period * 4;
  settings.SinGenInfo = SinGenInfo{frequency, levelDb};
  return settings;
}

class EmulationTest : public ::testing::Test {
 protected:
  // Starts the device's clock on external ticks and collects what each tick delivers.
  ErrInfo StartCollecting(AudioCaptureDeviceEmulation& device) {
    device.SetDataCallback([this](const uint8_t* data, size_t bytes) { bytes_.insert(bytes_.end(), data, data + bytes); });
    if (!device.IsRunning()) {
      ErrInfo type = device.GetSyncManager().SetSyncType(Network::ISyncManager::kTypeExternalTick);
      if (!type.IsOk()) return type;
    }
    return device.Start();
  }
  // One tick now, then `ticks` - 1 more, one period of `rate` apart.
  void Run(AudioCaptureDeviceEmulation& device, uint32_t ticks, uint32_t period = 480) {
    for (uint32_t i = 0; i < ticks; ++i) {
      if (i > 0) clock_.AdvanceTicks(uint64_t{period} * foundation::kTicksPerSecond / device.GetSampleRate());
      device.GetSyncManager().Tick();
    }
  }
  template <typename T>
  std::vector<T> Samples() const {
    std::vector<T> samples(bytes_.size() / sizeof(T));
    std::memcpy(samples.data(), bytes_.data(), samples.size() * sizeof(T));
    return samples;
  }

  foundation::ManualClock clock_;
  foundation::ScopedClock clockScope_{clock_};
  AudioSystemUse use_;
  AudioSystem& system_ = AudioSystem::Instance();
  std::vector<uint8_t> bytes_;
};

// Upward zero crossings: whole cycles of a tone that starts at 0.
size_t Cycles(const std::vector<int16_t>& samples, size_t count) {
  size_t cycles = 0;
  for (size_t i = 1; i < count; ++i) cycles += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
  return cycles + 1;
}

TEST_F(EmulationTest, ToneHasTheExactPeriodAndScalesToFullScale) {
  struct Case {
    uint32_t rate;
    size_t repeat;  // samples after which the tone repeats exactly
    size_t cycles;  // the 1000 Hz cycles in them
  };
  // 22050 Hz: a quarter of 5512 samples, so 1000 cycles take 22048 samples, not 22050.
  for (const Case& c : {Case{48000, 48, 1}, Case{44100, 44100, 1000}, Case{22050, 22048, 1000}}) {
    bytes_.clear();
    AudioCaptureDeviceEmulation device(&system_);
    ASSERT_TRUE(device.Init(Tone(c.rate, 1000, 0.0, AudioCodecType::PCM16Fixed, 1, 441)).IsOk());
    ASSERT_TRUE(StartCollecting(device).IsOk());
    Run(device, static_cast<uint32_t>(2 * c.repeat / 441 + 2), 441);
    const std::vector<int16_t> samples = Samples<int16_t>();
    ASSERT_GE(samples.size(), 2 * c.repeat);
    EXPECT_EQ(samples[0], 0) << c.rate;
    EXPECT_EQ(Cycles(samples, c.repeat), c.cycles) << c.rate;
    for (size_t i = 0; i < c.repeat; ++i) ASSERT_EQ(samples[i], samples[i + c.repeat]) << c.rate << " " << i;
    if (c.rate == 48000) {
      EXPECT_EQ(samples[12], 32767);  // 32768.0 limited
      EXPECT_EQ(samples[36], -32768);
      EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
    }
    EXPECT_EQ(samples[c.repeat], 0) << c.rate;
    if (c.rate == 22050) {
      EXPECT_NE(samples[22050], 0);
    }
  }
}

TEST_F(EmulationTest, LevelChannelsAndTheAudioSystemsDefaultTone) {
  AudioSystemInitParams params;
  params.SinGenInfo = SinGenInfo{1000, -6.0};
  ASSERT_TRUE(system_.Init(params));
  AudioDeviceInitSettings base = Tone(48000, 250, 0.0, AudioCodecType::PCM32Float, 4);  // sliced: no tone
  AudioCaptureDeviceEmulation device(&system_);
  ASSERT_TRUE(device.Init(base).IsOk());
  ASSERT_TRUE(StartCollecting(device).IsOk());
  Run(device, 1);
  const std::vector<float> samples = Samples<float>();
  ASSERT_EQ(samples.size(), 480u * 4);
  // The defaults' 1000 Hz at -6 dB: the peak of the first cycle at frame 12.
  EXPECT_NEAR(samples[12 * 4], 0.501187f, 1e-6);
  EXPECT_NEAR(samples[36 * 4], -0.501187f, 1e-6);
  for (size_t frame = 0; frame < 480; ++frame) {
    for (size_t c = 1; c < 4; ++c) ASSERT_EQ(samples[frame * 4 + c], samples[frame * 4]) << frame;
  }
}

TEST_F(EmulationTest, PhaseRunsOnAcrossStopStartAndDeinitInit) {
  // The reference: one generator that never stops.
  AUDIO_SIN_GEN reference;
  reference.SetPeriod(48000, 700);
  std::vector<int16_t> expected(4 * 480);
  reference.FillBuffer(expected.data(), 4 * 480, 1, 16, false, 0xFFFFFFFF);

  AudioCaptureDeviceEmulation device(&system_);
  ASSERT_TRUE(device.Init(Tone(48000, 700)).IsOk());
  ASSERT_TRUE(StartCollecting(device).IsOk());
  Run(device, 1);
  device.Stop();
  ASSERT_TRUE(StartCollecting(device).IsOk());
  Run(device, 1);
  device.Deinit();
  ASSERT_TRUE(device.Init(Tone(48000, 700)).IsOk());
  ASSERT_TRUE(StartCollecting(device).IsOk());
  Run(device, 2);
  EXPECT_EQ(Samples<int16_t>(), expected);

  // Another quarter length starts the tone again from 0.
  device.Deinit();
  bytes_.clear();
  ASSERT_TRUE(device.Init(Tone(44100, 700)).IsOk());
  ASSERT_TRUE(StartCollecting(device).IsOk());
  Run(device, 1);
  EXPECT_EQ(Samples<int16_t>()[0], 0);
  EXPECT_NE(Samples<int16_t>()[1], 0);
}

TEST_F(EmulationTest, LifeCycleRefusalsAndTheirTexts) {
  AudioCaptureDeviceEmulation capture(&system_);
  AudioPlaybackDeviceEmulation playback;
  const auto text = [](ErrInfo result) { return result.GetErrorText(); };
  EXPECT_EQ(text(capture.Start()), L"Cannot start: not initialized");
  EXPECT_EQ(text(capture.Init(Tone(0, 1000))), L"SampleFrequency=0");
  EXPECT_EQ(text(capture.Init(Tone(48000, 1000, 0.0, AudioCodecType::PCM16Fixed, 1, 0))), L"PeriodSizeSamples=0");
  EXPECT_EQ(text(capture.Init(Tone(48000, 0))), L"SinGenInfo.Frequency=0");
  // Sizes a server's rate would give: refused before anything is allocated from them.
  EXPECT_EQ(text(capture.Init(Tone(4294967295u, 1000, 0.0, AudioCodecType::PCM16Fixed, 1, 42949672))),
            L"SampleFrequency=4294967295, NumChans=1: above 384000 Hz or 256 channels");
  EXPECT_EQ(text(capture.Init(Tone(48000, 1000, 0.0, AudioCodecType::PCM16Fixed, 1, 48001))),
            L"PeriodSizeSamples=48001: more than a second");
  EXPECT_EQ(text(playback.Init(Tone(48000, 1000, 0.0, AudioCodecType::PCM16Fixed, 257))),
            L"SampleFrequency=48000, NumChans=257: above 384000 Hz or 256 channels");
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Created);
  ASSERT_TRUE(capture.Init(Tone(48000, 1000)).IsOk());
  EXPECT_EQ(text(capture.Init(Tone(48000, 1000))), L"Cannot init: state is not Created");
  EXPECT_EQ(capture.GetPeriodSize(), 480u);
  EXPECT_EQ(text(capture.Start()), L"Cannot start: data callback not set");
  ASSERT_TRUE(StartCollecting(capture).IsOk());
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Started);
  capture.Stop();
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Initialized);
  EXPECT_EQ(text(capture.Start()), L"Cannot start: data callback not set");  // Stop cleared them

  EXPECT_EQ(text(playback.Init(Tone(0, 1000))), L"SampleFrequency=0");
  EXPECT_EQ(text(playback.Init(Tone(48000, 1000, 0.0, AudioCodecType::PCM16Fixed, 1, 0))), L"PeriodSizeSamples=0");
  ASSERT_TRUE(playback.Init(Tone(48000, 1000)).IsOk());
  EXPECT_EQ(text(playback.Start()), L"Cannot start: source callback not set");
  playback.SetDataCallback([](uint8_t*, size_t bytes) { return bytes; });
  ASSERT_TRUE(playback.GetSyncManager().SetSyncType(Network::ISyncManager::kTypeExternalTick).IsOk());
  ASSERT_TRUE(playback.Start().IsOk());
  playback.Stop();
  EXPECT_EQ(text(playback.Start()), L"Cannot start: source callback not set");
  playback.Deinit();
  EXPECT_EQ(playback.GetState(), AudioDeviceState::Created);
}

TEST_F(EmulationTest, DeinitWithNothingRegisteredWithTheClockWritesNoLine) {
  // Only Init registers a device with its clock; every other way into Deinit is a normal one
  // with nothing to remove, and nothing failed there.
  ScopedCountingDebugLog log;
  {
    AudioCaptureDeviceEmulation capture(&system_);
    AudioPlaybackDeviceEmulation playback;
    capture.Deinit();  // never initialised
    playback.Deinit();
    EXPECT_FALSE(capture.Init(Tone(48000, 0)).MarkHandled().IsOk());
    EXPECT_FALSE(playback.Init(Tone(0, 1000)).MarkHandled().IsOk());
    capture.Deinit();  // after a refused Init
    playback.Deinit();
    ASSERT_TRUE(capture.Init(Tone(48000, 1000)).IsOk());
    ASSERT_TRUE(playback.Init(Tone(48000, 1000)).IsOk());
    capture.Deinit();
    playback.Deinit();
    capture.Deinit();  // deinitialised twice
    playback.Deinit();
    EXPECT_EQ(capture.GetState(), AudioDeviceState::Created);
    EXPECT_EQ(playback.GetState(), AudioDeviceState::Created);
  }  // and the destructors, after a Deinit
  EXPECT_EQ(log.Log().CountContaining(L"Sync target not found"), 0u);
}

TEST_F(EmulationTest, TenMinutesOfTicksDeliverOnePeriodEach) {
  AudioCaptureDeviceEmulation capture(&system_);
  AudioPlaybackDeviceEmulation playback;
  ASSERT_TRUE(capture.Init(Tone(48000, 1000)).IsOk());
  ASSERT_TRUE(playback.Init(Tone(48000, 1000)).IsOk());
  uint64_t captured = 0;
  int64_t lastStamp = -480;
  bool stampsInStep = true;
  capture.SetBufferCallback([&](const AudioBufferPtr& buffer) {
    stampsInStep = stampsInStep && buffer->GetTimestamp() == lastStamp + 480 && buffer->GetNumFrames() == 480;
    lastStamp = buffer->GetTimestamp();
    ++captured;
  });
  uint64_t played = 0;
  playback.SetBufferCallback([&](const AudioBufferPtr& buffer) {
    played += buffer->GetDataSize() == 960 ? 1 : 0;
  });
  for (auto* clock : {&capture.GetSyncManager(), &playback.GetSyncManager()}) {
    ASSERT_TRUE(clock->SetSyncType(Network::ISyncManager::kTypeExternalTick).IsOk());
  }
  ASSERT_TRUE(capture.Start().IsOk());
  ASSERT_TRUE(playback.Start().IsOk());
  capture.GetSyncManager().Tick();  // the tick at the start
  playback.GetSyncManager().Tick();
  constexpr uint64_t kTicks = 48000 * 600 / 480;
  for (uint64_t i = 0; i < kTicks; ++i) {
    clock_.AdvanceMs(10);
    capture.GetSyncManager().Tick();
    playback.GetSyncManager().Tick();
    if (i == 0) {
      ASSERT_EQ(capture.GetFramesProcessed(), 2u * 480);
    }
  }
  EXPECT_EQ(captured, kTicks + 1);
  EXPECT_EQ(played, kTicks + 1);
  EXPECT_TRUE(stampsInStep);
  EXPECT_EQ(capture.GetFramesProcessed(), (kTicks + 1) * 480);
  EXPECT_EQ(playback.GetFramesProcessed(), (kTicks + 1) * 480);
  capture.Stop();
  clock_.AdvanceMs(100);
  capture.GetSyncManager().Tick();
  EXPECT_EQ(captured, kTicks + 1);  // none after Stop
}

TEST_F(EmulationTest, FactoryMakesEmulationDevices) {
  const auto capture = system_.CreateCaptureDevice(AudioDriverType::Emulation);
  const auto playback = system_.CreatePlaybackDevice(AudioDriverType::Emulation);
  EXPECT_NE(dynamic_cast<AudioCaptureDeviceEmulation*>(capture.get()), nullptr);
  EXPECT_NE(dynamic_cast<AudioPlaybackDeviceEmulation*>(playback.get()), nullptr);
}

}  // namespace
}  // namespace media
