#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"

#include <gtest/gtest.h>

#include "foundation/metrics/registry.h"

#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_pull.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer_on_push.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"
#include "support/counting_debug_log.h"

namespace {

Network::RtpStreamSetup Record(uint32_t rate, uint32_t channels, int32_t targetMs, int32_t sizeMs,
                               ::RtpIoResamplerType type = ::RtpIoResamplerType::None) {
  Network::RtpStreamSetup record;
  record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, rate, channels);
  record.RecvDelay = targetMs;
  record.RecvDelayMax = sizeMs;
  record.SyncParams.ResamplerType = type;
  record.Name = L"rx";
  record.LogEnabled = true;
  return record;
}

metrics::Registry& Registry() {
  static metrics::Registry registry;
  return registry;
}

std::shared_ptr<Media::SoxrStretchBuffer> Make(bool onPull) {
  return Media::MakeSoxrStretchBuffer(Registry(), {}, L"rx", onPull);
}

std::vector<float> Ramp(uint64_t samples, float start) {
  std::vector<float> ramp(samples);
  std::iota(ramp.begin(), ramp.end(), start);
  return ramp;
}

TEST(SoxrStretchBufferSetup, CorrectsBadValuesAndNamesThemInOrder) {
  ScopedCountingDebugLog log;
  Network::RtpStreamSetup record = Record(0, 0, 3, 9);
  record.InitialIoRatio = 3.0;
  Media::SoxrStretchBufferOnPush buffer(Registry(), {}, L"rx");
  ASSERT_TRUE(buffer.Init(record).IsOk());
  const Media::StretchBufferSetup& setup = buffer.GetSetup();
  EXPECT_EQ(setup.RtpFormat.GetSampleFreq(), 16000u);
  EXPECT_EQ(setup.RtpFormat.GetNumChans(), 1u);
  EXPECT_EQ(setup.SizeMs(), 20u);
  EXPECT_EQ(setup.TargetMs(), 5u);
  EXPECT_EQ(buffer.GetRatio(), 1.0);
  EXPECT_TRUE(log.Log().HasLine(L"rx.Soxr: Bad init parameter: Stretch buffer frequency is changed from 0 to 16000"));
  EXPECT_TRUE(log.Log().HasLine(
      L"rx.Soxr: Your attention is needed to the following parameters: frequency, channels amount, buffer size, "
      L"buffer target, initial io ratio."));
  EXPECT_FALSE(log.Log().HasLineContaining(L"multiplier"));
}

TEST(SoxrStretchBufferSetup, TargetSizeAndRateCases) {
  struct Case {
    uint32_t rate;
    int32_t target, size;
    uint32_t wantTarget, wantSize;
    const wchar_t* line;  // expected, or null for no attention line
  } cases[] = {
      {48000, 18, 20, 15, 20, L"rx.Soxr: Your attention is needed to the following parameters: buffer target."},
      {48000, 15, 20, 15, 20, nullptr},
      {44100, 15, 20, 15, 20, L"rx.Soxr: Your attention is needed to the following parameters: frequency."},
      // A server-given size beyond reason is bounded before any frame product is taken.
      {48000, 15, 4000000, 15, 10000, L"rx.Soxr: Your attention is needed to the following parameters: buffer size."},
  };
  for (const Case& c : cases) {
    ScopedCountingDebugLog log;
    Media::SoxrStretchBufferOnPull buffer(Registry(), {}, L"rx");
    ASSERT_TRUE(buffer.Init(Record(c.rate, 2, c.target, c.size)).IsOk());
    EXPECT_EQ(buffer.GetSetup().TargetMs(), c.wantTarget) << c.target;
    EXPECT_EQ(buffer.GetSetup().SizeMs(), c.wantSize) << c.size;
    EXPECT_EQ(buffer.GetSetup().RtpFormat.GetSampleFreq(), c.rate);
    if (c.line) {
      EXPECT_TRUE(log.Log().HasLine(c.line)) << c.line;
    } else {
      EXPECT_FALSE(log.Log().HasLineContaining(L"attention"));
    }
  }
  ScopedCountingDebugLog log;
  Media::SoxrStretchBufferOnPull buffer(Registry(), {}, L"rx");
  ASSERT_TRUE(buffer.Init(Record(44100, 1, 5, 20)).IsOk());
  EXPECT_TRUE(log.Log().HasLine(L"rx.Soxr: Frequency is not a multiplier of 1000."));
}

// A producer that sends whole 10 ms periods to a consumer pulling 10 ms periods: the store runs
// once a push has brought it to the target, and swings between 10 and 20 ms, which the ratio
// control reads at the middle of each push as 15 ms, the target: the ratio stays put. Read
// before the push it would be 10 ms, and the control would fill the store 5 ms above the target.
TEST(SoxrStretchBufferOnPush, RunsAtTheTargetAndReadsTheMiddleOfEachPush) {
  auto buffer = Make(false);
  ASSERT_TRUE(buffer->Init(Record(48000, 2, 15, 30)).IsOk());
  const std::vector<float> in(960, 0.5f);
  std::vector<float> out(960);
  uint64_t frames = 480;
  const auto push = [&] {
    uint64_t pushed = 480;
    return buffer->Push(in.data(), pushed);
  };
  EXPECT_TRUE(buffer->Pull(out.data(), frames));  // the consumer starts
  EXPECT_TRUE(push());
  EXPECT_FALSE(buffer->Pull(out.data(), frames));  // 10 ms stored: still filling
  EXPECT_TRUE(push());
  EXPECT_EQ(buffer->GetState(), Media::SoxrBufferState::Running);
  EXPECT_TRUE(buffer->Pull(out.data(), frames));
  EXPECT_EQ(out[0], 0.5f);
  for (int i = 0; i < 1500; ++i) {
    ASSERT_TRUE(push());
    ASSERT_TRUE(buffer->Pull(out.data(), frames));
  }
  EXPECT_EQ(buffer->GetSize(), 480u);
  EXPECT_EQ(buffer->GetRatio(), 1.0);
}

class SoxrStretchBufferVariant : public testing::TestWithParam<bool> {};

TEST_P(SoxrStretchBufferVariant, SecondInitFailsAndLeavesItRunning) {
  auto buffer = Make(GetParam());
  ASSERT_TRUE(buffer->Init(Record(48000, 1, 5, 20)).IsOk());
  ErrInfo second = buffer->Init(Record(16000, 2, 5, 20));
  EXPECT_FALSE(second.IsOk());
  EXPECT_EQ(second.GetErrorText(), L"SoxrStretchBuffer is already Initialized");
  EXPECT_EQ(buffer->GetSetup().RtpFormat.GetSampleFreq(), 48000u);
  second.MarkHandled();
  std::vector<float> out(48);
  uint64_t frames = 48;
  EXPECT_TRUE(buffer->Pull(out.data(), frames));
}

TEST_P(SoxrStretchBufferVariant, UninitialisedRefusesEverything) {
  auto buffer = Make(GetParam());
  std::vector<float> samples(48);
  uint64_t frames = 48;
  EXPECT_FALSE(buffer->Push(samples.data(), frames));
  EXPECT_FALSE(buffer->Pull(samples.data(), frames));
}

// Both variants through their life: samples are not kept until both sides have started,
// silence goes out while filling, then every sample comes through untouched (no resampler)
// and a sync error brings the store back to the target.
TEST_P(SoxrStretchBufferVariant, PassThroughLifecycle) {
  const bool onPull = GetParam();
  auto buffer = Make(onPull);
  // 1 kHz, target 5 ms = 5 frames, size 20 frames: blocks of 2 frames.
  ASSERT_TRUE(buffer->Init(Record(1000, 2, 5, 20)).IsOk());
  std::vector<float> out(4, -1.0f);
  uint64_t frames = 2;
  {
    auto pushedFirst = Make(onPull);
    ASSERT_TRUE(pushedFirst->Init(Record(1000, 2, 5, 20)).IsOk());
    std::vector<float> block = Ramp(4, 1);
    EXPECT_TRUE(pushedFirst->Push(block.data(), frames));  // before any pull: nothing kept
    EXPECT_EQ(pushedFirst->GetSize(), 0u);
  }
  EXPECT_TRUE(buffer->Pull(out.data(), frames));  // before any push: silence
  EXPECT_EQ(out, std::vector<float>(4, 0.0f));

  // Filling: silence out; the OnPush variant says false, the OnPull variant true.
  float next = 100;
  std::vector<float> pushedOrder;  // planar blocks in, so channel 0 values then channel 1
  auto pushBlock = [&] {
    std::vector<float> planar = {next, next + 1, next + 1000, next + 1001};
    pushedOrder.push_back(next);
    pushedOrder.push_back(next + 1);
    next += 2;
    uint64_t n = 2;
    return buffer->Push(planar.data(), n);
  };
  EXPECT_TRUE(pushBlock());
  EXPECT_EQ(buffer->Pull(out.data(), frames), onPull);
  EXPECT_EQ(out, std::vector<float>(4, 0.0f));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pushBlock());
  // Running: what comes out is exactly what went in, in order.
  std::vector<float> got;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(pushBlock());
    ASSERT_TRUE(buffer->Pull(out.data(), frames));
    if (out[0] == 0.0f) continue;
    got.push_back(out[0]);
    got.push_back(out[1]);
    EXPECT_EQ(out[2], out[0] + 1000);
    EXPECT_EQ(out[3], out[1] + 1000);
  }
  ASSERT_FALSE(got.empty());
  const auto at = std::find(pushedOrder.begin(), pushedOrder.end(), got.front());
  ASSERT_NE(at, pushedOrder.end());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), at));

  // A sync error: at the next step on the resampling side the store keeps at most the target.
  for (int i = 0; i < 4; ++i) pushBlock();
  buffer->OnSyncError();
  EXPECT_EQ(buffer->GetState(), Media::SoxrBufferState::ReinitRequested);
  if (onPull) {
    buffer->Pull(out.data(), frames);
  } else {
    pushBlock();
  }
  EXPECT_LE(buffer->GetSize(), 5u + 2u);
  EXPECT_NE(buffer->GetState(), Media::SoxrBufferState::ReinitRequested);
}

// A producer 1 % fast with no resampler to slow it overflows the store every 500 steps. The
// clocks stay as they were, so the rate measured before an overflow is the ratio the buffer
// goes on with; a sync error (perhaps another producer now) forgets it.
TEST_P(SoxrStretchBufferVariant, OverflowKeepsTheMeasuredRateASyncErrorForgetsIt) {
  auto buffer = Make(GetParam());
  Network::RtpStreamSetup record = Record(1000, 1, 500, 1000);
  record.LogEnabled = false;
  record.RealIoRatioEnabled = true;
  ASSERT_TRUE(buffer->Init(record).IsOk());
  std::vector<float> in(101, 0.5f), out(100);
  const auto step = [&] {
    uint64_t pushed = in.size(), pulled = out.size();
    buffer->Push(in.data(), pushed);
    buffer->Pull(out.data(), pulled);
  };
  // An overflow drops the store back to the target, every 500 steps or so. The estimate is
  // trusted once 10000 pushes' worth is pulled; overflows after that keep it.
  int lateOverflows = 0;
  for (int i = 0; i < 12000 && lateOverflows == 0; ++i) {
    const uint64_t before = buffer->GetSize();
    step();
    if (buffer->GetSize() + 100 < before && i > 11000) ++lateOverflows;
  }
  ASSERT_EQ(lateOverflows, 1);
  for (int i = 0; i < 5; ++i) step();
  // The estimator takes every transfer across the overflows (neither clock stopped), so the
  // figure is the producer's rate to within a push over the window.
  EXPECT_NEAR(buffer->GetMeasuredRatio(), 1.01, 1e-4);

  buffer->OnSyncError();
  for (int i = 0; i < 5; ++i) step();
  EXPECT_EQ(buffer->GetMeasuredRatio(), 1.0);
}

TEST_P(SoxrStretchBufferVariant, PullLargerThanTheStoreUnderflowsEveryTime) {
  ScopedCountingDebugLog log;
  auto buffer = Make(GetParam());
  ASSERT_TRUE(buffer->Init(Record(1000, 1, 5, 20)).IsOk());
  std::vector<float> in = Ramp(4, 1);
  std::vector<float> out(64);
  int failures = 0;
  for (int i = 0; i < 40; ++i) {
    uint64_t pushFrames = 4;
    buffer->Push(in.data(), pushFrames);
    uint64_t pullFrames = 40;  // twice the capacity
    if (i > 0 && !buffer->Pull(out.data(), pullFrames)) ++failures;
    if (i == 0) buffer->Pull(out.data(), pullFrames);
  }
  EXPECT_GT(failures, 10);
  EXPECT_TRUE(log.Log().HasLine(L"rx.Soxr: Total underflow"));
}

TEST_P(SoxrStretchBufferVariant, WriterPushGivesTheSamplesOfTheFloatPush) {
  auto viaWriter = Make(GetParam());
  auto viaFloat = Make(GetParam());
  for (auto* buffer : {viaWriter.get(), viaFloat.get()}) ASSERT_TRUE(buffer->Init(Record(1000, 2, 5, 20)).IsOk());
  std::vector<float> a(8), b(8);
  for (int step = 0; step < 20; ++step) {
    const std::vector<float> interleaved = Ramp(8, float(step * 8));
    const std::vector<float> planar = {interleaved[0], interleaved[2], interleaved[4], interleaved[6],
                                       interleaved[1], interleaved[3], interleaved[5], interleaved[7]};
    uint64_t n = 4;
    viaWriter->Push(
        [&](float* destination, const media::SampleCounter& count, const media::SampleCounter& offset,
            dsp::AudioChannelPlacement placement, std::optional<uint64_t> channel) {
          EXPECT_EQ(placement, dsp::AudioChannelPlacement::Interleaved);
          EXPECT_FALSE(channel.has_value());
          std::copy_n(interleaved.begin() + offset.Samples * 2, count.Samples * 2, destination);
        },
        n);
    n = 4;
    viaFloat->Push(planar.data(), n);
    n = 4;
    viaWriter->Pull(a.data(), n);
    n = 4;
    viaFloat->Pull(b.data(), n);
    EXPECT_EQ(a, b) << step;
  }
}

// The statistics text comes from the buffer's metrics and goes to the debug log as well; the
// transfers, the ratio control and the resampler report into them.
TEST_P(SoxrStretchBufferVariant, StatisticsTextFromItsMetrics) {
  ScopedCountingDebugLog log;
  metrics::Registry registry;
  Network::RtpStreamSetup record = Record(1000, 2, 5, 20, ::RtpIoResamplerType::Bez6);
  record.RatioTrace = true;
  record.ResamplerTimeStats = true;
  std::shared_ptr<Media::SoxrStretchBuffer> buffer =
      Media::MakeSoxrStretchBuffer(registry, {{"device_id", "rx"}}, L"rx", GetParam());
  std::wostringstream before;
  EXPECT_FALSE(buffer->DumpStatistics(before));
  EXPECT_TRUE(before.str().empty());
  ASSERT_TRUE(buffer->Init(record).IsOk());
  std::vector<float> samples(8, 0.25f);
  for (int i = 0; i < 3000; ++i) {  // six seconds of audio: the ratio control has run
    uint64_t frames = 2;
    buffer->Push(samples.data(), frames);
    frames = 2;
    buffer->Pull(samples.data(), frames);
  }
  std::wostringstream text;
  EXPECT_FALSE(buffer->DumpStatistics(text));
  for (const wchar_t* line :
       {L"STATISTICS: RtpStretchBuffer: BufferSize: ", L"STATISTICS: RtpStretchBuffer: PullTime (mks): ",
        L"STATISTICS: SoxrStretchBuffer: Type: Bez6", L"STATISTICS: SoxrStretchBuffer: IoRatio: ",
        L"STATISTICS: SoxrStretchBuffer: SoxrResamplerTime (mks)"}) {
    EXPECT_NE(text.str().find(line), std::wstring::npos) << line;
  }
  EXPECT_TRUE(log.Log().HasLineContaining(L"STATISTICS: SoxrStretchBuffer: Type: Bez6"));
}

INSTANTIATE_TEST_SUITE_P(Variants, SoxrStretchBufferVariant, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& variant) { return variant.param ? "OnPull" : "OnPush"; });

}  // namespace
