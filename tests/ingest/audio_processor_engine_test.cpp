// The engine on webrtc-audio-processing 0.3, one 10 ms frame at a time: copy-through with every
// switch off, the digital-silence bypass, the auto-reset on the manual clock, the stream delay,
// the mobile echo control refused at 48 kHz with audio still flowing, and the notes on what the
// module lacks.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/time/clock.h"
#include "ingest/audio/processing/engine/audio_processor_engine_webrtc.h"
#include "ingest/audio/processing/engine/webrtc_apm_module.h"
#include "support/counting_debug_log.h"

namespace Media::AudioProcessing {
namespace {

// One frame of planes per signal, kept between frames.
class Frame {
 public:
  // A frame is rate / 100 samples per channel: 160 at 16000 Hz, 480 at 48000 Hz. The vectors start
  // zeroed, so a Frame that nothing has filled is digital silence.
  Frame(uint32_t rate, uint32_t channels) : _frames(rate / 100), _samples(channels, std::vector<float>(rate / 100)) {
    // The pointers stay valid because the planes are written in place and never resized. A copied
    // Frame would keep pointers to the original's samples, so frames are passed by reference.
    for (std::vector<float>& plane : _samples) _planes.push_back(plane.data());
  }
  void Fill(uint32_t channel, float value) { std::fill(_samples[channel].begin(), _samples[channel].end(), value); }
  void Noise(uint32_t channel, std::mt19937& random, float level) {
    // The level is the standard deviation around zero, so 0.1 gives a mean square near 0.01. The
    // generator is the caller's and its state moves on, so consecutive frames differ.
    std::normal_distribution<float> normal(0.0f, level);
    for (float& sample : _samples[channel]) sample = normal(random);
  }
  float* const* Planes() { return _planes.data(); }
  const std::vector<float>& Plane(uint32_t channel) const { return _samples[channel]; }
  // Mean square of one channel, summed in double. The tests add it up over equally long frames and
  // compare input with output as a power ratio.
  double Energy(uint32_t channel) const {
    double sum = 0;
    for (float sample : _samples[channel]) sum += double{sample} * sample;
    return sum / static_cast<double>(_frames);
  }

 private:
  size_t _frames;
  std::vector<std::vector<float>> _samples;
  std::vector<float*> _planes;
};

// The capture, the far end and the output share one format; tests that need a mismatch change a
// single format afterwards. The name ends up in the log prefix, "WebRTC_APM_test".
AudioProcessorSettings Settings(uint32_t rate, uint32_t channels) {
  AudioProcessorSettings settings;
  settings.name = L"test";
  const media::AudioFormat format(media::AudioCodecType::PCM32Float, rate, channels);
  settings.captureFormat = format;
  settings.renderFormat = format;
  settings.outputFormat = format;
  return settings;
}

// GoogleTest builds a new fixture for every test, so log counts and the noise sequence do not
// depend on which tests ran before.
class EngineTest : public ::testing::Test {
 protected:
  explicit EngineTest(bool logStream = true) {
    if (logStream) log_.Log().SetLogStreamState(L"AudioProcessor", true);
  }
  // One frame through the engine with a silent far end.
  void Run(AudioProcessorEngineWebRTC& engine, Frame& capture, Frame& output, uint32_t rate, uint32_t channels) {
    // A new Frame is zeroed, which is what makes the far end silent. Its rate and channels have to
    // match the engine's render format, since Process gets bare pointers without lengths.
    Frame render(rate, channels);
    engine.Process(capture.Planes(), render.Planes(), output.Planes());
  }

  ScopedCountingDebugLog log_;
  std::mt19937 random_{7};
};

TEST_F(EngineTest, EverySwitchOffCopiesEachFrameThrough) {
  AudioProcessorSettings settings = Settings(16000, 1);
  settings.residualEchoDetector = false;
  settings.echoCanceller = false;
  settings.highPassFilter = true;  // not a processing switch
  AudioProcessorEngineWebRTC engine(settings);
  Frame capture(16000, 1), output(16000, 1);
  for (int frame = 0; frame < 5; ++frame) {
    capture.Noise(0, random_, 0.1f);
    Run(engine, capture, output, 16000, 1);
    // Exact equality of every sample: any filtering would break it, and because the noise is new
    // in each frame, an output left over from the frame before would fail too.
    ASSERT_EQ(output.Plane(0), capture.Plane(0)) << "frame " << frame;
  }
}

TEST_F(EngineTest, SilenceBypassesFromThe101stFrameUntilTheFirstSoundAndNeedsEveryChannel) {
  // A constant below full scale counts as digital silence. The echo canceller filters the
  // constant out, so a processed frame differs from its input and a bypassed one does not.
  for (const uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels == 1 ? "mono" : "stereo with a second channel that sounds");
    AudioProcessorEngineWebRTC engine(Settings(16000, channels));
    Frame capture(16000, channels), output(16000, channels);
    // Counting from 1 matches the test's name. In mono, frames 1 to 100 are processed, 101 to 119
    // bypassed and 120 processed for its sound; the ten constant frames after it are too few to
    // bypass again.
    for (int frame = 1; frame <= 130; ++frame) {
      capture.Fill(0, 0.25f);
      // Channel 0 holds the same constant as in mono, yet no bypass is expected: one sounding
      // channel is enough to keep the whole frame processed.
      if (channels == 2) capture.Noise(1, random_, 0.1f);
      if (frame == 120) capture.Noise(0, random_, 0.1f);  // sound: the count starts again
      Run(engine, capture, output, 16000, channels);
      const bool bypassed = output.Plane(0) == capture.Plane(0);
      const bool expected = channels == 1 && frame >= 101 && frame < 120;
      ASSERT_EQ(bypassed, expected) << "frame " << frame;
    }
  }
}

TEST_F(EngineTest, AutoResetRebuildsTheModuleOnceMoreThanTheIntervalHasPassed) {
  foundation::ManualClock clock;
  // Declared before the engine, so the manual clock is in place when the engine is built and still
  // there when it is destroyed.
  const foundation::ScopedClock scoped(clock);
  AudioProcessorSettings settings = Settings(16000, 1);
  settings.autoResetIntervalS = 5;
  AudioProcessorEngineWebRTC engine(settings);
  Frame capture(16000, 1), output(16000, 1);
  const std::wstring line = L"WebRTC_APM_test: AEC Monitor: Triggering AUTO-RESET.";
  // Moves the clock first and then runs a frame, as the interval is looked at while processing. It
  // returns the total of reset lines so far, not those of this frame.
  const auto frameAfter = [&](uint64_t ms) {
    clock.AdvanceMs(ms);
    capture.Noise(0, random_, 0.1f);
    Run(engine, capture, output, 16000, 1);
    return log_.Log().CountContaining(line);
  };
  EXPECT_EQ(frameAfter(5000), 0u);  // 5 s: not more than 5 whole seconds
  EXPECT_EQ(frameAfter(999), 0u);
  // The interval counts whole seconds: 5999 ms is still 5, which is not more than 5, and 6000 ms
  // is 6. The count then restarts here: 10 + 5980 = 5990 ms gives 5 again, and the next 10 ms
  // reach 6.
  EXPECT_EQ(frameAfter(1), 1u);  // 6 s
  EXPECT_EQ(frameAfter(10), 1u);
  EXPECT_EQ(frameAfter(5980), 1u);  // 5.99 s after the reset
  EXPECT_EQ(frameAfter(10), 2u);
  // The rebuilt module still runs the echo canceller.
  EXPECT_TRUE(engine.GetEchoMetrics().has_value());
}

TEST_F(EngineTest, TheProcessingTimeIsLoggedOnceAMinute) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  AudioProcessorEngineWebRTC engine(Settings(16000, 1));
  Frame capture(16000, 1), output(16000, 1);
  const auto minuteOfFrames = [&] {
    // Sixty frames one second apart make a minute on the manual clock without waiting. The
    // returned count is cumulative, so the second minute brings it to 2.
    for (int frame = 0; frame < 60; ++frame) {
      clock.AdvanceMs(1000);
      capture.Noise(0, random_, 0.1f);
      Run(engine, capture, output, 16000, 1);
    }
    return log_.Log().CountContaining(L"STATISTICS: WebRTC_APM_test.Dur (mks): steps=");
  };
  EXPECT_EQ(minuteOfFrames(), 1u);
  EXPECT_EQ(minuteOfFrames(), 2u);
}

TEST_F(EngineTest, ANewStreamDelayReadsBackAtOnce) {
  AudioProcessorSettings settings = Settings(48000, 1);
  settings.streamDelayMs = 40;
  AudioProcessorEngineWebRTC engine(settings);
  // The constructor already applies the settings; no frame has to pass before the delay reads
  // back, here or after Configure.
  EXPECT_EQ(engine.GetStreamDelayMs(), 40);
  settings.streamDelayMs = 75;
  ASSERT_TRUE(engine.Configure(settings).IsOk());
  EXPECT_EQ(engine.GetStreamDelayMs(), 75);
}

TEST_F(EngineTest, MobileModeAt48kHzIsRefusedWithTheModulesTextAndAudioKeepsFlowing) {
  AudioProcessorSettings settings = Settings(16000, 1);
  settings.mobileMode = true;
  AudioProcessorEngineWebRTC engine(settings);
  EXPECT_TRUE(engine.Configure(settings).IsOk());  // 16 kHz: the mobile echo control runs

  settings = Settings(48000, 1);
  settings.mobileMode = true;
  EXPECT_EQ(engine.Configure(settings).MarkHandled().GetErrorText(), L"Bad sample rate");
  Frame capture(48000, 1), output(48000, 1);
  double in = 0, out = 0;
  for (int frame = 0; frame < 50; ++frame) {
    capture.Noise(0, random_, 0.1f);
    Run(engine, capture, output, 48000, 1);
    // The first ten frames are left out so that the start-up does not weigh on the level; the
    // remaining 40 are 400 ms of audio.
    if (frame >= 10) {
      in += capture.Energy(0);
      out += output.Energy(0);
    }
  }
  // Within 1 dB either way, so the output's power must lie between about 0.79 and 1.26 times the
  // input's.
  EXPECT_NEAR(10 * std::log10(out / in), 0.0, 1.0) << "in " << in << " out " << out;
  // The level alone proves too little: a refused frame is copied through and would pass it as
  // well, so the failure line must be absent too.
  EXPECT_FALSE(log_.Log().HasLineContaining(L"Failed to process the audio"));
}

TEST_F(EngineTest, WhatTheModuleLacksIsNotedOncePerEngine) {
  AudioProcessorSettings settings = Settings(16000, 1);
  settings.gainController2 = true;
  AudioProcessorEngineWebRTC engine(settings);
  // The constructor has configured the engine once, so this is the second pass over the same
  // settings. A count of 1 below shows that the notes are not repeated.
  ASSERT_TRUE(engine.Configure(settings).IsOk());
  EXPECT_EQ(log_.Log().CountContaining(L"WebRTC_APM_test: Residual echo detector is not available"), 1u);
  EXPECT_EQ(log_.Log().CountContaining(L"WebRTC_APM_test: Gain controller 2 runs as the module's adaptive digital"), 1u);
}

TEST_F(EngineTest, AFrameTheModuleRefusesGoesOutUnprocessedWithItsFailureLine) {
  // A mono capture into a stereo output is beyond the module: the frame is copied through.
  AudioProcessorSettings settings = Settings(16000, 1);
  settings.outputFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 16000, 2);
  AudioProcessorEngineWebRTC engine(settings);
  EXPECT_EQ(engine.Configure(settings).MarkHandled().GetErrorText(), L"Bad number channel");
  Frame capture(16000, 1), output(16000, 2);
  capture.Noise(0, random_, 0.1f);
  Frame render(16000, 1);
  engine.Process(capture.Planes(), render.Planes(), output.Planes());
  EXPECT_EQ(output.Plane(0), capture.Plane(0));
  // The single capture channel is copied into both output channels, so the second one is not left
  // silent.
  EXPECT_EQ(output.Plane(1), capture.Plane(0));
  EXPECT_TRUE(log_.Log().HasLine(L"WebRTC_APM_test: Failed to process the audio: Bad number channel."));
}

TEST(EngineFailureTest, WhatLeavesProcessingOffOrChangedIsWrittenOnceAndAudioKeepsFlowing) {
  struct Case {
    const char* name;
    uint32_t rate;
    std::function<void(AudioProcessorSettings&)> change;
    // Passed to the engine's constructor in place of the usual way to make a module; the maker
    // that returns null stands for a creation that fails.
    AudioProcessorEngineWebRTC::ModuleMaker makeModule;
    std::wstring line;
  };
  const Case cases[] = {
      {"no module", 16000, [](AudioProcessorSettings&) {}, [] { return std::unique_ptr<ApmModule>(); },
       L"WebRTC_APM_test: Cannot make the audio processing module: Creation failed. The audio passes unprocessed."},
      {"mobile mode at 48 kHz", 48000, [](AudioProcessorSettings& settings) { settings.mobileMode = true; },
       ApmModule::Create, L"WebRTC_APM_test: Mobile echo control is off: Bad sample rate at 48000 Hz."},
      {"a stereo output of a mono capture", 16000,
       [](AudioProcessorSettings& settings) {
         settings.outputFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 16000, 2);
       },
       ApmModule::Create,
       L"WebRTC_APM_test: Cannot initialise the audio processing module for a capture of 16000 Hz x 1 channels "
       L"into 2 channels and a far end of 16000 Hz x 1 channels: Bad number channel. The components are switched "
       L"as asked; the frames it refuses pass unprocessed."},
      {"a stream delay beyond 500 ms", 16000, [](AudioProcessorSettings& settings) { settings.streamDelayMs = 650; },
       ApmModule::Create,
       L"WebRTC_APM_test: Stream delay of 650 ms is beyond the module's 0 to 500 ms: it uses 500 ms."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new log per case keeps one case's lines out of the next one's count. With the stream off,
    // the test also shows that these failure lines do not depend on it.
    ScopedCountingDebugLog log;  // the log stream "AudioProcessor" is off
    AudioProcessorSettings settings = Settings(test.rate, 1);
    test.change(settings);
    AudioProcessorEngineWebRTC engine(settings, test.makeModule);
    // The owner configures again at once: the same failure is not written twice.
    (void)engine.Configure(settings).MarkHandled();
    std::vector<CountingDebugLog::Line> lines;
    for (const CountingDebugLog::Line& line : log.Log().Lines()) {
      // Keeps lines that begin with this engine's prefix. The residual echo note is left out
      // because the default settings bring it up in any case, whatever the case changes.
      if (line.text.find(L"WebRTC_APM_test: ") == 0 && line.text.find(L"Residual echo") == std::wstring::npos) {
        lines.push_back(line);
      }
    }
    // Fatal on a mismatch, as the checks below read lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, test.line);
    EXPECT_EQ(lines[0].level, 0);

    const uint32_t outputChannels = settings.outputFormat.GetNumChans();
    Frame capture(test.rate, 1), render(test.rate, 1), output(test.rate, outputChannels);
    std::mt19937 random(3);
    double in = 0, out = 0;
    for (int frame = 0; frame < 30; ++frame) {
      capture.Noise(0, random, 0.1f);
      engine.Process(capture.Planes(), render.Planes(), output.Planes());
      in += capture.Energy(0);
      out += output.Energy(0);
    }
    // A loose bound of a tenth of the input's power, or -10 dB: processing may change the level,
    // but silence or a near-empty output fails.
    EXPECT_GT(out, in * 0.1) << "the audio keeps flowing";
  }
}

TEST(EngineFailureTest, ComponentsAreSwitchedAlsoWhenTheInitialisationFails) {
  ScopedCountingDebugLog log;
  AudioProcessorSettings settings = Settings(16000, 1);
  settings.outputFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 16000, 2);
  // Configure is not called again, so the figures come from what the constructor switched on
  // despite the mono capture into a stereo output.
  AudioProcessorEngineWebRTC engine(settings);
  // The echo canceller runs and reports its figures.
  EXPECT_TRUE(engine.GetEchoMetrics().has_value());
}

// Zero, positive values and codes below -13 give an empty text, so an empty result does not by
// itself mean success: -14 and 3 give the same as 0.
TEST(ApmErrorTextTest, ResultsNameTheirErrors) {
  EXPECT_EQ(ApmErrorText(0), L"");
  EXPECT_EQ(ApmErrorText(-1), L"Unspecified error");
  EXPECT_EQ(ApmErrorText(-7), L"Bad sample rate");
  EXPECT_EQ(ApmErrorText(-13), L"Bad stream parameter warning");
  EXPECT_EQ(ApmErrorText(-14), L"");
  EXPECT_EQ(ApmErrorText(3), L"");
}

}  // namespace
}  // namespace Media::AudioProcessing
