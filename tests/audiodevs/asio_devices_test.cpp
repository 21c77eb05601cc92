// The ASIO capture and playback devices over simulated drivers, one block at a time on the test
// thread (the manual clock keeps the driver's own thread waiting): loopback through every sample
// type, channel ranges, block sizes and rates, shared use of one driver, summed sources,
// draining, a stream resampled to another driver rate, recovery from a failed start, the log
// lines and the driver list.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audiodevs/asio/asio_driver_list.h"
#include "audiodevs/asio/audio_capture_device_asio.h"
#include "audiodevs/asio/audio_playback_device_asio.h"
#include "foundation/json/field_table.h"
#include "foundation/json/json_parse.h"
#include "foundation/time/clock.h"
#include "audiodevs/backends/asio/asio_driver_config.h"
#include "audiodevs/backends/asio/asio_host.h"
#include "audiodevs/backends/asio/simulated_asio_driver.h"
#include "support/counting_debug_log.h"

namespace media {
namespace {

// A driver set from its JSON description. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value; a bad description marks the test failed and the function still
// returns.
std::vector<asio::SimulatedAsioDriverConfig> Configs(const std::wstring& json) {
  JSON::Value value;
  EXPECT_TRUE(JSON::ParseText(json, value));
  std::vector<asio::SimulatedAsioDriverConfig> drivers;
  EXPECT_TRUE(JSON::FieldCodec<std::vector<asio::SimulatedAsioDriverConfig>>::Read(value, drivers));
  return drivers;
}

// Settings for a 32-bit float stream. The ranges include both ends, so {0, 1} is two channels, and
// together they must select exactly `channels` of them or Init refuses.
AudioDeviceInitSettingsASIO Settings(const std::wstring& driver, uint32_t channels, std::vector<ChannelRange> ranges,
                                     uint32_t period = 64, uint32_t rate = 48000) {
  AudioDeviceInitSettingsASIO settings;
  settings.Name = driver;
  settings.Format = AudioFormat(AudioCodecType::PCM32Float, rate, channels);
  settings.PeriodSizeSamples = period;
  settings.ChannelRanges = std::move(ranges);
  return settings;
}

class AsioDeviceTest : public ::testing::Test {
 protected:
  // Scopes end in the reverse order of their start: the previous set goes first.
  void Install(const std::wstring& json) {
    // Assignment alone would not do: make_unique builds the new scope before the old one is
    // released, so the two would overlap.
    drivers_.reset();
    drivers_ = std::make_unique<asio::ScopedAsioDrivers>(Configs(json));
  }
  // Needs an initialised device: the driver is loaded only while some device uses it.
  asio::SimulatedAsioDriver& Driver() {
    auto* driver = dynamic_cast<asio::SimulatedAsioDriver*>(asio::GetLoadedDriver());
    EXPECT_NE(driver, nullptr);
    return *driver;
  }
  // The blocks run within this call, so when it returns the callbacks are done and a test can read
  // what they stored without locking.
  void RunBlocks(size_t count) {
    for (size_t i = 0; i < count; ++i) Driver().RunBlock();
  }
  std::vector<std::wstring> LogTexts() {
    std::vector<std::wstring> texts;
    for (const CountingDebugLog::Line& line : log_.Log().Lines()) texts.push_back(line.text);
    return texts;
  }
  bool Logged(const std::wstring& text) {
    const std::vector<std::wstring> texts = LogTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // The order of these members matters. The clock scope is built from clock_ and so follows it,
  // and drivers_ comes last so that it is destroyed first, while the clock and the log are still
  // in place.
  ScopedCountingDebugLog log_;
  foundation::ManualClock clock_;  // the driver's thread waits on it and never runs a block
  foundation::ScopedClock clockScope_{clock_};
  std::unique_ptr<asio::ScopedAsioDrivers> drivers_;
};

// Interleaved float frames with exactly representable values that differ per frame and channel.
float Played(uint64_t frame, uint32_t channel, uint32_t channels) {
  // The code is a signed 16-bit value, so even the narrowest type carries it unchanged. As 97 is
  // odd, no code repeats within 65536 samples, and a shifted or swapped sample shows up. With two
  // channels, frame 1 of channel 0 gives 2 * 97 - 32768 = -32574, or about -0.994.
  const int64_t code = static_cast<int64_t>((frame * channels + channel) * 97 % 65536) - 32768;
  return static_cast<float>(code) / 32768.0f;
}

TEST_F(AsioDeviceTest, LoopsBackBitExactThroughTheLittleEndianTypes) {
  for (int type : {16, 17, 18, 19, 20}) {
    SCOPED_TRACE(type);
    const std::wstring t = std::to_wstring(type);
    Install(LR"([{"Key": "sim", "Inputs": 2, "Outputs": 2, "InputTypes": [)" + t + LR"(], "OutputTypes": [)" + t +
            LR"(]}])");
    // Both devices live inside the loop body, so they have released the driver before the next
    // Install replaces it.
    AudioPlaybackDeviceAsio playback;
    AudioCaptureDeviceAsio capture;
    uint64_t playedFrames = 0;
    playback.SetDataCallback([&](uint8_t* data, size_t bytes) {
      auto* samples = reinterpret_cast<float*>(data);
      // Two float channels make a frame of 8 bytes.
      const size_t frames = bytes / 8;
      for (size_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < 2; ++c) samples[i * 2 + c] = Played(playedFrames + i, c, 2);
      }
      // Counted across blocks, so the pattern runs on from one block to the next instead of
      // starting again.
      playedFrames += frames;
      return bytes;
    });
    std::vector<float> captured;
    capture.SetDataCallback([&](const uint8_t* data, size_t bytes) {
      const auto* samples = reinterpret_cast<const float*>(data);
      captured.insert(captured.end(), samples, samples + bytes / 4);
    });
    ASSERT_TRUE(playback.Init(Settings(L"sim", 2, {{0, 1}})).IsOk());
    ASSERT_TRUE(capture.Init(Settings(L"sim", 2, {{0, 1}})).IsOk());
    ASSERT_TRUE(playback.Start().IsOk());
    ASSERT_TRUE(capture.Start().IsOk());
    RunBlocks(5);
    ASSERT_EQ(captured.size(), 5u * 64 * 2);
    for (size_t i = 0; i < 64 * 2; ++i) ASSERT_EQ(captured[i], 0.0f) << i;  // the outputs held nothing yet
    // Loopback returns each block one block late: played frame 0 is captured frame 64, at index
    // 128. The five captured blocks therefore hold only the first four played ones, frames 0 to
    // 255.
    for (uint64_t frame = 0; frame < 4 * 64; ++frame) {
      for (uint32_t c = 0; c < 2; ++c) ASSERT_EQ(captured[(64 + frame) * 2 + c], Played(frame, c, 2)) << frame;
    }
    EXPECT_EQ(capture.GetFramesProcessed(), 5u * 64);
    EXPECT_EQ(playback.GetFramesProcessed(), 5u * 64);
  }
}

// Six sample types sit side by side on one driver, so one stream shows how each is treated.
// Loopback is off, which leaves the inputs with the driver's own ramp, and the fill byte 165 marks
// output memory that the devices did not write.
TEST_F(AsioDeviceTest, OtherSampleTypesRecordSilenceAndPlaySilenceOrNothing) {
  // Int16MSB, Int32LSB16, DSD LSB1, Float32MSB, Float32LSB, DSD NER8.
  Install(LR"([{"Key": "sim", "Inputs": 6, "Outputs": 6, "InputTypes": [0, 24, 32, 3, 19, 40],
                "OutputTypes": [0, 24, 32, 3, 19, 40], "Loopback": false, "OutputFill": 165}])");
  AudioPlaybackDeviceAsio playback;
  AudioCaptureDeviceAsio capture;
  playback.SetDataCallback([](uint8_t* data, size_t bytes) {
    auto* samples = reinterpret_cast<float*>(data);
    std::fill(samples, samples + bytes / 4, 0.5f);
    return bytes;
  });
  std::vector<float> captured;
  capture.SetDataCallback([&](const uint8_t* data, size_t bytes) {
    // Replaces the earlier block, so after two blocks only the second is left to compare.
    captured.assign(reinterpret_cast<const float*>(data), reinterpret_cast<const float*>(data) + bytes / 4);
  });
  ASSERT_TRUE(playback.Init(Settings(L"sim", 6, {{0, 5}})).IsOk());
  ASSERT_TRUE(capture.Init(Settings(L"sim", 6, {{0, 5}})).IsOk());
  ASSERT_TRUE(playback.Start().IsOk());
  ASSERT_TRUE(capture.Start().IsOk());
  RunBlocks(2);
  ASSERT_EQ(captured.size(), 64u * 6);
  // The ramp is frame * 64 + channel, modulo 32768, as a fraction of 32768. The first frame
  // checked is driver frame 64, so channel 4 expects 4100 / 32768, about 0.125.
  for (size_t frame = 0; frame < 64; ++frame) {
    for (uint32_t c = 0; c < 6; ++c) {
      // Only the little-endian float input carries the driver's ramp (block 1 starts at frame 64).
      const float expected = c == 4 ? static_cast<float>(((64 + frame) * 64 + 4) % 32768) / 32768.0f : 0.0f;
      ASSERT_EQ(captured[frame * 6 + c], expected) << frame << "/" << c;
    }
  }
  asio::SimulatedAsioDriver& driver = Driver();
  // The driver alternates between two buffer halves. Two blocks have run, so half 1 holds the
  // latest one; false picks the outputs. The counts for the zeroed types are 64 frames times the
  // sample size: 128 bytes for two-byte samples, 256 for four-byte ones.
  const auto bytes = [&](int32_t channel, size_t count) {
    const uint8_t* half = driver.GetBuffer(false, channel, 1);
    return std::vector<uint8_t>(half, half + count);
  };
  EXPECT_EQ(bytes(0, 128), std::vector<uint8_t>(128, 0));     // MSB: zeroed
  EXPECT_EQ(bytes(1, 256), std::vector<uint8_t>(256, 0));     // LSB16 in 32 bits: zeroed
  EXPECT_EQ(bytes(2, 64), std::vector<uint8_t>(64, 165));     // DSD: untouched
  EXPECT_EQ(bytes(3, 256), std::vector<uint8_t>(256, 0));     // Float32MSB: zeroed
  EXPECT_EQ(bytes(5, 64), std::vector<uint8_t>(64, 165));     // DSD: untouched
  float played = 0;
  std::memcpy(&played, driver.GetBuffer(false, 4, 1), 4);
  EXPECT_EQ(played, 0.5f);

  // Stopped devices: the converted and silent outputs are zeroed, DSD is still left alone.
  playback.Stop();
  capture.Stop();
  RunBlocks(1);
  // The third block is back in half 0, which held 0.5 from the first block, so a zero here proves
  // that the half was cleared and not just skipped.
  std::memcpy(&played, driver.GetBuffer(false, 4, 0), 4);
  EXPECT_EQ(played, 0.0f);
  EXPECT_EQ(std::vector<uint8_t>(driver.GetBuffer(false, 2, 0), driver.GetBuffer(false, 2, 0) + 64),
            std::vector<uint8_t>(64, 165));
}

TEST_F(AsioDeviceTest, ChannelRangesSelectDriverChannelsInAscendingOrder) {
  Install(LR"([{"Key": "sim", "Inputs": 8, "Outputs": 2, "InputTypes": [16], "Loopback": false}])");
  AudioCaptureDeviceAsio capture;
  std::vector<float> captured;
  capture.SetDataCallback([&](const uint8_t* data, size_t bytes) {
    captured.assign(reinterpret_cast<const float*>(data), reinterpret_cast<const float*>(data) + bytes / 4);
  });
  // The ranges are given out of order on purpose: the stream must carry channels 0, 1, 4, 5 and
  // not 4, 5, 0, 1.
  ASSERT_TRUE(capture.Init(Settings(L"sim", 4, {{4, 5}, {0, 1}})).IsOk());
  ASSERT_TRUE(capture.Start().IsOk());
  RunBlocks(1);
  ASSERT_EQ(captured.size(), 64u * 4);
  const int expected[] = {0, 1, 4, 5};
  for (uint32_t c = 0; c < 4; ++c) {
    // Scaling by 32768 gives back the ramp's integer code. Its frame part is a multiple of 64, so
    // the remainder modulo 64 is the number of the driver channel the sample came from.
    const int code = static_cast<int>(std::lround(captured[c] * 32768.0f));  // frame 0
    EXPECT_EQ(code % 64, expected[c]) << c;
  }
}

TEST_F(AsioDeviceTest, InitAndStartRefuseWithTheirTexts) {
  Install(LR"([{"Key": "sim"}, {"Key": "other"}])");
  AudioCaptureDeviceAsio capture;
  AudioPlaybackDeviceAsio playback;
  AudioDeviceInitSettings plain;
  plain.Name = L"sim";
  plain.Format = AudioFormat(AudioCodecType::PCM32Float, 48000, 2);
  // The right structure with the wrong codec, so that it passes the first check and fails on the
  // format.
  AudioDeviceInitSettingsASIO pcm16 = Settings(L"sim", 2, {{0, 1}});
  pcm16.Format.SetCodecType(AudioCodecType::PCM16Fixed);
  const struct {
    AudioDeviceInitSettings* settings;
    const wchar_t* text;
  } refused[] = {
      {&plain, L"Cannot init: invalid parameter structure type"},
      {&pcm16, L"Cannot init: asio driver requires 32-bit float interleaved sample format"},
  };
  // Both go in through a reference to the base settings, so Init has to tell the structures apart
  // at run time.
  for (const auto& r : refused) EXPECT_EQ(capture.Init(*r.settings).GetErrorText(), r.text);
  const wchar_t* kMismatch = L"Cannot init: total number of chans for asio driver does not match audioformat";
  // No range selects 0 channels and {0, 2} selects 3, where the format has 2.
  EXPECT_EQ(capture.Init(Settings(L"sim", 2, {})).GetErrorText(), kMismatch);
  EXPECT_EQ(capture.Init(Settings(L"sim", 2, {{0, 2}})).GetErrorText(), kMismatch);
  EXPECT_EQ(capture.Init(Settings(L"sim", 2, {{3, 2}, {0, 1}})).GetErrorText(), L"");  // a reversed range selects none
  // The Init above succeeded, {3, 2} adding nothing to the two channels of {0, 1}. Without this
  // Deinit the next Init would be refused because the device is already initialised.
  capture.Deinit();
  EXPECT_EQ(capture.Init(Settings(L"missing", 2, {{0, 1}})).GetErrorText(), L"Cannot init: asio driver is not Init");
  // A failed Init leaves the device not initialised, so Start gives its general refusal and does
  // not get as far as the missing callback.
  EXPECT_EQ(capture.Start().GetErrorText(), kCannotStartText);

  ASSERT_TRUE(capture.Init(Settings(L"sim", 2, {{0, 1}})).IsOk());
  EXPECT_EQ(capture.Init(Settings(L"sim", 2, {{0, 1}})).GetErrorText(), kCannotInitText);
  EXPECT_EQ(capture.Start().GetErrorText(), L"Cannot start: no data/buffer callback set");
  // The same driver counts another user; another driver cannot be opened beside it.
  EXPECT_EQ(playback.Init(Settings(L"other", 2, {{0, 1}})).GetErrorText(), L"Cannot init: asio driver is not Init");
  EXPECT_TRUE(playback.Init(Settings(L"sim", 2, {{0, 1}})).IsOk());
  // The driver is released by its last user: it outlives this Deinit and goes with the playback
  // device's.
  capture.Deinit();
  EXPECT_NE(asio::GetLoadedDriver(), nullptr);  // the playback device still uses it
  playback.Deinit();
  EXPECT_EQ(asio::GetLoadedDriver(), nullptr);
  EXPECT_EQ(capture.GetState(), AudioDeviceState::Created);
}

TEST_F(AsioDeviceTest, BlockSizesAndDriverRates) {
  Install(LR"([{"Key": "zero", "SampleRate": 0, "MinSize": 64, "MaxSize": 1024, "PreferredSize": 192},
               {"Key": "fast", "SampleRate": 192000}, {"Key": "high", "SampleRate": 96000}])");
  log_.Log().SetLoggingLevel(1);
  // A period of 0 takes the driver's preferred 192. Both limits, 64 and 1024, are themselves
  // allowed, and one frame beyond either is refused.
  const struct {
    const wchar_t* driver;
    uint32_t period;
    bool ok;
    uint32_t block;
    uint32_t rate;
  } cases[] = {{L"zero", 0, true, 192, 44100}, {L"zero", 64, true, 64, 44100}, {L"zero", 1024, true, 1024, 44100},
               {L"zero", 1025, false, 0, 0},   {L"zero", 63, false, 0, 0},    {L"fast", 256, true, 256, 44100},
               {L"high", 256, true, 256, 96000}};
  for (const auto& c : cases) {
    AudioCaptureDeviceAsio capture;
    // A rate of 0 marks the rows that must fail. They ask for 48000 instead, so that the period is
    // the only thing wrong with them.
    const ErrInfo result = capture.Init(Settings(c.driver, 2, {{0, 1}}, c.period, c.rate == 0 ? 48000 : c.rate));
    EXPECT_EQ(result.IsOk(), c.ok) << c.driver << " " << c.period;
    if (c.ok) {
      EXPECT_EQ(capture.GetPeriodSize(), c.block);
      EXPECT_EQ(capture.GetSampleRate(), c.rate);
    }
  }
  EXPECT_TRUE(Logged(L"AudioDeviceAsio: Init Failed: _periodReqSizeSamples=1025, minSize=64, maxSize=1024"));
  EXPECT_TRUE(Logged(L"AudioDeviceAsio: Init Failed: _periodReqSizeSamples=63, minSize=64, maxSize=1024"));
  // The driver called "zero" is configured with a rate of 0 and yet runs at 44100.
  EXPECT_TRUE(Logged(L"AudioDeviceAsio: ASIO Init: zero; input channels: 2; output channels: 2; sample rate: "
                     L"44100.000000"));
}

TEST_F(AsioDeviceTest, PlaybackSourcesAreSummedWithoutLimit) {
  Install(LR"([{"Key": "sim", "Inputs": 2, "Outputs": 2}])");
  AudioPlaybackDeviceAsio first;
  AudioPlaybackDeviceAsio second;
  // Both devices open the same driver and the same two outputs, so every output sample has two
  // sources.
  for (AudioPlaybackDeviceAsio* device : {&first, &second}) {
    device->SetDataCallback([](uint8_t* data, size_t bytes) {
      std::fill(reinterpret_cast<float*>(data), reinterpret_cast<float*>(data) + bytes / 4, 0.75f);
      return bytes;
    });
    ASSERT_TRUE(device->Init(Settings(L"sim", 2, {{0, 1}})).IsOk());
    ASSERT_TRUE(device->Start().IsOk());
  }
  RunBlocks(1);
  float sample = 0;
  // The last frame of the second channel. 0.75 + 0.75 must arrive as 1.5, above full scale, which
  // shows that the sum is not clipped.
  std::memcpy(&sample, Driver().GetBuffer(false, 1, 0) + 63 * 4, 4);
  EXPECT_EQ(sample, 1.5f);
}

TEST_F(AsioDeviceTest, ShortSourceDrainsUntilStopped) {
  Install(LR"([{"Key": "sim", "Inputs": 1, "Outputs": 1}])");
  AudioPlaybackDeviceAsio playback;
  int calls = 0;
  playback.SetDataCallback([&](uint8_t* data, size_t bytes) {
    ++calls;
    // The whole block is filled although only half is reported. The zero expected at out[32] then
    // proves that the returned size decides what is played, not what the callback left in memory.
    std::fill(reinterpret_cast<float*>(data), reinterpret_cast<float*>(data) + bytes / 4, 0.25f);
    return bytes / 2;
  });
  ASSERT_TRUE(playback.Init(Settings(L"sim", 1, {{0, 0}})).IsOk());
  ASSERT_TRUE(playback.Start().IsOk());
  RunBlocks(1);
  EXPECT_EQ(playback.GetState(), AudioDeviceState::Draining);
  EXPECT_FALSE(playback.IsRunning());
  // The block is 64 mono frames or 256 bytes; the callback returned 128 bytes, which is 32 frames.
  EXPECT_EQ(playback.GetFramesProcessed(), 32u);
  const auto* out = reinterpret_cast<const float*>(Driver().GetBuffer(false, 0, 0));
  EXPECT_EQ(out[31], 0.25f);
  EXPECT_EQ(out[32], 0.0f);  // the rest of the block is silence
  // While draining, the source is not asked again, however many blocks pass; it takes a Stop and a
  // new Start.
  RunBlocks(3);
  EXPECT_EQ(calls, 1);
  playback.Stop();
  EXPECT_EQ(playback.GetState(), AudioDeviceState::Initialized);
  ASSERT_TRUE(playback.Start().IsOk());
  RunBlocks(1);
  EXPECT_EQ(calls, 2);
}

TEST_F(AsioDeviceTest, BufferCallbacksSeeTheBlockInPlace) {
  Install(LR"([{"Key": "sim", "Inputs": 2, "Outputs": 2}])");
  AudioPlaybackDeviceAsio playback;
  AudioCaptureDeviceAsio capture;
  playback.SetBufferCallback([](const AudioBufferPtr& buffer) {
    EXPECT_EQ(buffer->GetNumFrames(), 64u);
    // 128 values are 64 frames of two channels. The temporary vector lives until the end of this
    // statement, so its pointer is valid for the call and no longer.
    buffer->WriteFloat(std::vector<float>(128, -0.5f).data(), 64, 2, false);
  });
  uint64_t frames = 0;
  float last = 0;
  capture.SetBufferCallback([&](const AudioBufferPtr& buffer) {
    frames += buffer->GetNumFrames();
    // The last sample of the block, overwritten each time. The first captured block is silence
    // because of the loopback delay, so the value played appears from the second block on.
    std::memcpy(&last, buffer->GetData() + buffer->GetDataSize() - 4, 4);
  });
  ASSERT_TRUE(playback.Init(Settings(L"sim", 2, {{0, 1}})).IsOk());
  ASSERT_TRUE(capture.Init(Settings(L"sim", 2, {{0, 1}})).IsOk());
  ASSERT_TRUE(playback.Start().IsOk());
  ASSERT_TRUE(capture.Start().IsOk());
  RunBlocks(3);
  EXPECT_EQ(frames, 3u * 64);
  EXPECT_EQ(last, -0.5f);
  EXPECT_EQ(capture.GetFramesProcessed(), 3u * 64);
  // A buffer callback returns no size, so these blocks count as full and the device does not start
  // draining.
  EXPECT_EQ(playback.GetState(), AudioDeviceState::Started);
}

// The least-squares fit of a sine of known frequency; the SNR of what is left over.
double SineFitSnrDb(const std::vector<float>& signal, double frequency, double rate) {
  // The sums of the normal equations for a * sin + b * cos. Fitting both parts makes the phase of
  // the signal irrelevant, so the delay through the devices need not be known.
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    const double s = std::sin(phase);
    const double c = std::cos(phase);
    ss += s * s;
    sc += s * c;
    cc += c * c;
    ys += signal[i] * s;
    yc += signal[i] * c;
  }
  // Cramer's rule for the two unknowns. The determinant must not be 0, which rules out an empty
  // signal and a frequency of 0. For 48000 samples of 1000 Hz at 48000 Hz, ss and cc are 24000 and
  // sc is about 0, so a is simply ys / 24000.
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  double power = 0;
  double noise = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
    const double fitted = a * std::sin(phase) + b * std::cos(phase);
    power += fitted * fitted;
    // Everything that is not the tone counts as noise: distortion, an offset, or a jump where
    // blocks meet.
    noise += (signal[i] - fitted) * (signal[i] - fitted);
  }
  // A ratio of powers, hence the factor 10: a residue of one millionth of the tone's power is 60
  // dB.
  return 10 * std::log10(power / noise);
}

TEST_F(AsioDeviceTest, StreamAtAnotherRateIsResampledCleanly) {
  // A 48 kHz stream on a 44.1 kHz driver: 256-frame blocks carry 278 or 279 stream frames.
  Install(LR"([{"Key": "sim", "Inputs": 2, "Outputs": 2, "SampleRate": 44100}])");
  AudioPlaybackDeviceAsio playback;
  AudioCaptureDeviceAsio capture;
  uint64_t playedFrames = 0;
  std::vector<uint32_t> blockFrames;
  playback.SetDataCallback([&](uint8_t* data, size_t bytes) {
    auto* samples = reinterpret_cast<float*>(data);
    const size_t frames = bytes / 8;
    // Kept per block, because the number of stream frames asked for varies: 256 * 48000 / 44100 is
    // about 278.6.
    blockFrames.push_back(static_cast<uint32_t>(frames));
    for (size_t i = 0; i < frames; ++i) {
      const double phase = 2 * std::numbers::pi * 1000.0 * static_cast<double>(playedFrames + i) / 48000.0;
      samples[i * 2] = samples[i * 2 + 1] = static_cast<float>(0.5 * std::sin(phase));
    }
    playedFrames += frames;
    return bytes;
  });
  std::vector<float> left;
  capture.SetDataCallback([&](const uint8_t* data, size_t bytes) {
    const auto* samples = reinterpret_cast<const float*>(data);
    // One channel is enough, as both carry the same tone.
    for (size_t i = 0; i < bytes / 8; ++i) left.push_back(samples[i * 2]);
  });
  ASSERT_TRUE(playback.Init(Settings(L"sim", 2, {{0, 1}}, 256)).IsOk());
  ASSERT_TRUE(capture.Init(Settings(L"sim", 2, {{0, 1}}, 256)).IsOk());
  ASSERT_TRUE(playback.Start().IsOk());
  ASSERT_TRUE(capture.Start().IsOk());
  // Integer division: 132300 / 256 gives 516 blocks, or 132096 driver frames. At the ratio of the
  // rates that is 143777 stream frames, rounded down.
  const size_t blocks = 44100 * 3 / 256;  // three seconds
  RunBlocks(blocks);
  // The stream keeps the exact rate ratio: 48000 / 44100 frames per driver frame on average.
  EXPECT_EQ(playedFrames, static_cast<uint64_t>(blocks) * 256 * 48000 / 44100);
  EXPECT_EQ(*std::min_element(blockFrames.begin(), blockFrames.end()), 278u);
  EXPECT_EQ(*std::max_element(blockFrames.begin(), blockFrames.end()), 279u);
  // More than two seconds must be there, so that the last one lies well clear of the silence and
  // settling at the start.
  ASSERT_GT(left.size(), 48000u * 2);
  // One second holds 1000 whole periods of the tone.
  const std::vector<float> lastSecond(left.end() - 48000, left.end());
  const double snr = SineFitSnrDb(lastSecond, 1000.0, 48000.0);
  RecordProperty("loopback_snr_db", std::to_string(snr));
  std::printf("48 kHz stream on a 44.1 kHz driver, loopback tone SNR: %.1f dB\n", snr);
  EXPECT_GE(snr, 60.0);
}

TEST_F(AsioDeviceTest, FailedDriverStartUnwindsSoTheNextInitStartsIt) {
  Install(LR"([{"Key": "sim", "Failures": [{"Call": "ASIOStart", "Nth": 1}]}])");
  AudioCaptureDeviceAsio capture;
  // An empty callback will do: without one, the Start further down would be refused.
  capture.SetDataCallback([](const uint8_t*, size_t) {});
  // The device's Init also starts the driver, so the injected ASIOStart failure surfaces here and
  // not in the device's Start. The driver must then be unloaded again, or the next Init would find
  // it loaded but not running.
  EXPECT_EQ(capture.Init(Settings(L"sim", 2, {{0, 1}})).GetErrorText(), L"Cannot init: asio driver is not Init");
  EXPECT_EQ(asio::GetLoadedDriver(), nullptr);
  ASSERT_TRUE(capture.Init(Settings(L"sim", 2, {{0, 1}})).IsOk());
  // The failed attempt and the good one make two of each call. Both driver starts came from Init,
  // since the device itself has not been started yet.
  EXPECT_EQ(drivers_->GetCallCount(L"sim", asio::AsioCall::Start), 2u);
  EXPECT_EQ(drivers_->GetCallCount(L"sim", asio::AsioCall::Load), 2u);
  ASSERT_TRUE(capture.Start().IsOk());
  RunBlocks(1);
  EXPECT_EQ(capture.GetFramesProcessed(), 64u);
}

TEST_F(AsioDeviceTest, LogsStartStopDeinitAlwaysAndTheChannelTableOnRequest) {
  Install(LR"([{"Key": "sim", "Inputs": 1, "Outputs": 1, "InputTypes": [18], "OutputTypes": [32]}])");
  log_.Log().SetLoggingLevel(-1);
  log_.Log().SetLogStreamState(L"AudioDeviceAsio", true);
  {
    // The scope ends the device, and its destructor has to bring the Stop and Deinit lines, as
    // nothing here calls them. The start line comes from Init alone.
    AudioCaptureDeviceAsio capture;
    ASSERT_TRUE(capture.Init(Settings(L"sim", 1, {{0, 0}})).IsOk());
  }
  EXPECT_TRUE(Logged(L"ASIO Start: sim"));
  EXPECT_TRUE(Logged(L"ASIO Stop: sim"));
  EXPECT_TRUE(Logged(L"ASIO Deinit: sim"));
  // The same steps again at a higher level, which now must add the channel table.
  log_.Log().SetLoggingLevel(1);
  {
    AudioCaptureDeviceAsio capture;
    ASSERT_TRUE(capture.Init(Settings(L"sim", 1, {{0, 0}})).IsOk());
  }
  // The table covers both directions although only a capture device is open, and names the
  // configured types 18 and 32.
  EXPECT_TRUE(Logged(L"AudioDeviceAsio: ASIO Channel info:\r\nIn \t0 \tInput 1;\t Active\t ASIOSTInt32LSB\r\n"
                     L"Out \t0 \tOutput 1;\t Active\t ASIOSTDSDInt8LSB1\r\n"));
}

TEST_F(AsioDeviceTest, DriverListGivesOneReferencePerDriver) {
  Install(LR"([{"Key": "a", "Description": "Card A"}, {"Key": "b"}])");
  // One entry is there beforehand, to show that the drivers are appended behind it and the list is
  // not replaced.
  std::vector<AudioDeviceRef> refs{{L"keep", AudioDeviceDirection::Capture, AudioDriverType::Platform}};
  AsioDriverList().AppendDeviceRefs(refs, AudioDeviceDirection::Playback);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[1], (AudioDeviceRef{L"Card A", AudioDeviceDirection::Playback, AudioDriverType::ASIO}));
  // A driver without a description is listed under its key.
  EXPECT_EQ(refs[2], (AudioDeviceRef{L"b", AudioDeviceDirection::Playback, AudioDriverType::ASIO}));
  EXPECT_EQ(GetAsioSampleTypeName(asio::ASIOSTInt32MSB), L"ASIOSTInt32MSB");
  // A type number without a name gives an empty text.
  EXPECT_EQ(GetAsioSampleTypeName(5), L"");
}

}  // namespace
}  // namespace media
