// The wave devices on ALSA's "null" PCM: a second of capture and playback at 48 kHz stereo
// 16-bit runs without an error, at the device's rate.

#include <gtest/gtest.h>

#ifdef TREVANNA_HAVE_ALSA

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "audiodevs/winmm/audio_capture_device_winmm.h"
#include "audiodevs/winmm/audio_playback_device_winmm.h"
#include "audiodevs/backends/wave/alsa/alsa_wave_backend.h"

namespace media {
namespace {

TEST(WinmmAlsaTest, OneSecondOfCaptureAndPlaybackOnTheNullPcm) {
  wave::AlsaWaveBackend backend;
  wave::ScopedWaveBackend scope(backend);
  AudioDeviceInitSettings settings;
  settings.Name = L"null";
  settings.Format = AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2);
  settings.PeriodSizeSamples = 480;
  settings.BufferSizeSamples = 1920;
  settings.Realtime = false;

  AudioCaptureDeviceWinmm capture;
  AudioPlaybackDeviceWinmm playback;
  std::atomic<uint64_t> captured{0};
  std::atomic<int> failures{0};
  capture.SetDataCallback([&](const uint8_t*, size_t bytes) { captured += bytes / 4; });
  capture.SetStateCallback([&](AudioDeviceState, const ErrInfo& info) { failures += info.IsOk() ? 0 : 1; });
  playback.SetDataCallback([](uint8_t* data, size_t bytes) {
    std::fill(data, data + bytes, uint8_t{0});
    return bytes;
  });
  ASSERT_TRUE(capture.Init(settings).IsOk());
  ASSERT_TRUE(playback.Init(settings).IsOk());
  ASSERT_TRUE(capture.Start().IsOk());
  ASSERT_TRUE(playback.Start().IsOk());
  const auto begin = std::chrono::steady_clock::now();
  // Real time: a second of the sound card's clock.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Started);
  EXPECT_EQ(playback.GetState(), AudioDeviceState::Started);
  capture.Stop();
  playback.Stop();
  EXPECT_EQ(failures.load(), 0);
  // Paced at the nominal rate: about a second of frames each way (the output a buffer ahead).
  EXPECT_NEAR(static_cast<double>(captured.load()), 48000.0 * seconds, 48000.0 * 0.2);
  EXPECT_NEAR(static_cast<double>(playback.GetFramesProcessed()), 48000.0 * seconds, 48000.0 * 0.3);
  capture.Deinit();
  playback.Deinit();
}

}  // namespace
}  // namespace media

#endif  // TREVANNA_HAVE_ALSA
