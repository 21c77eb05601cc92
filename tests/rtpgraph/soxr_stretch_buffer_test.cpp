#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"

#include <gtest/gtest.h>

#include "foundation/metrics/registry.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

#include "foundation/time/clock.h"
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

// A buffer between a producer and a consumer on a manual clock: a push of a packet `phaseMs`
// after each pull, a pull every `periodMs`. Counts the transfers that failed once running, and
// the store's mean over time.
class Transfers {
 public:
  Transfers(Media::SoxrStretchBuffer& buffer, uint32_t rate, uint32_t channels, uint32_t periodMs, uint32_t phaseMs)
      : _scoped(_clock), _buffer(buffer), _periodMs(periodMs), _phaseMs(phaseMs),
        _frames(uint64_t{rate} * periodMs / 1000), _in(_frames * channels, 0.25f), _out(_frames * channels) {}

  // One period: the pull, then (unless the network holds it back) the push.
  void Period(bool push = true) {
    uint64_t frames = _frames;
    bool running = _buffer.GetState() == Media::SoxrBufferState::Running;
    Count(running, _buffer.Pull(_out.data(), frames));
    Advance(_phaseMs);
    if (push) {
      frames = _frames;
      running = _buffer.GetState() == Media::SoxrBufferState::Running;
      Count(running, _buffer.Push(_in.data(), frames));
    }
    Advance(_periodMs - _phaseMs);
  }
  void Run(int periods) {
    for (int i = 0; i < periods; ++i) Period();
  }
  // The store's mean over the next `periods` periods, in frames.
  double MeanOver(int periods) {
    _levelSum = 0;
    _heldMs = 0;
    Run(periods);
    return _levelSum / double(_heldMs);
  }

  uint64_t failures = 0;      // once running
  uint64_t firstFailure = 0;  // ms into the measurement when the first failed

 private:
  void Count(bool running, bool ok) {
    if (running && !ok && failures++ == 0) firstFailure = _heldMs;
  }
  void Advance(uint32_t ms) {
    _levelSum += double(_buffer.GetSize()) * ms;
    _heldMs += ms;
    _clock.AdvanceMs(ms);
  }

  foundation::ManualClock _clock;
  foundation::ScopedClock _scoped;
  Media::SoxrStretchBuffer& _buffer;
  const uint32_t _periodMs;
  const uint32_t _phaseMs;
  const uint64_t _frames;
  std::vector<float> _in;
  std::vector<float> _out;
  double _levelSum = 0;
  uint64_t _heldMs = 0;
};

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

// Packets of 10 ms (480 frames at 48 kHz) pushed every `pushTicks` and pulled every 10 ms, each
// side on its own grid of the manual clock in force. Notes the last failed transfer and the
// store's mean over time.
class TwoGrids {
 public:
  static constexpr uint64_t kPull = 100000;  // ticks of 10 ms

  TwoGrids(foundation::ManualClock& clock, Media::SoxrStretchBuffer& buffer, uint64_t pushTicks)
      : pushAt(clock.PerfCounter() + pushTicks / 2), pullAt(clock.PerfCounter() + kPull), _clock(clock),
        _buffer(buffer), _pushTicks(pushTicks) {}

  void Run(uint64_t ms) {
    const uint64_t end = _clock.PerfCounter() + ms * foundation::kTicksPerMillisecond;
    while (std::min(pushAt, pullAt) < end) {
      const uint64_t next = std::min(pushAt, pullAt);
      _levelSum += double(_buffer.GetSize()) * double(next - _clock.PerfCounter());
      _levelTicks += next - _clock.PerfCounter();
      _clock.AdvanceTo(next);
      const bool pushing = pushAt <= pullAt;
      if (!(pushing ? Push() : Pull())) {
        ++failures;
        failedAt = _clock.PerfCounter();
      }
      (pushing ? pushAt : pullAt) += pushing ? _pushTicks : kPull;
    }
  }
  bool Push() {
    uint64_t frames = 480;
    return _buffer.Push(_in.data(), frames);
  }
  bool Pull() {
    uint64_t frames = 480;
    return _buffer.Pull(_out.data(), frames);
  }
  // The store's mean from now on, in frames.
  void StartMean() {
    _levelSum = 0;
    _levelTicks = 0;
  }
  double Mean() const { return _levelTicks != 0 ? _levelSum / double(_levelTicks) : 0; }

  uint64_t pushAt;
  uint64_t pullAt;
  int failures = 0;
  uint64_t failedAt = 0;  // ticks of the last failed transfer

 private:
  foundation::ManualClock& _clock;
  Media::SoxrStretchBuffer& _buffer;
  const uint64_t _pushTicks;
  std::vector<float> _in = std::vector<float>(480, 0.5f);
  std::vector<float> _out = std::vector<float>(480);
  double _levelSum = 0;
  uint64_t _levelTicks = 0;
};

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

// 10 ms packets, each 3 ms after a 10 ms pull: the buffer watches half a second of pulls, then
// starts with the store's mean over time at the 15 ms target and stays there, whichever side
// resamples (a reading at each transfer would see 10 ms after a pull and 20 ms after a push).
TEST_P(SoxrStretchBufferVariant, StartsWithTheMeanOfTheFillAtTheTarget) {
  auto buffer = Make(GetParam());
  ASSERT_TRUE(buffer->Init(Record(48000, 2, 15, 30)).IsOk());
  Transfers transfers(*buffer, 48000, 2, 10, 3);
  transfers.Run(50);
  EXPECT_EQ(buffer->GetState(), Media::SoxrBufferState::Filling);
  transfers.Run(5);
  EXPECT_EQ(buffer->GetState(), Media::SoxrBufferState::Running);
  EXPECT_NEAR(transfers.MeanOver(100), 720.0, 10.0);
  EXPECT_NEAR(transfers.MeanOver(1000), 720.0, 10.0);
  EXPECT_EQ(transfers.failures, 0u) << transfers.firstFailure;
  EXPECT_NEAR(buffer->GetRatio(), 1.0, 2e-6);
}

// A burst: the network holds four 10 ms packets back and then delivers them at once. The pulls
// meanwhile play what is left and then silence; the frames that silence stood for are late when
// they come and go, so the burst does not run the store over. Nothing restarts: the buffer keeps
// running, its ratio and its measured rate stay, and the fill's mean is back at the target.
TEST_P(SoxrStretchBufferVariant, BurstPlaysSilenceAndDropsWhatCameTooLateWithoutARestart) {
  ScopedCountingDebugLog log;
  auto buffer = Make(GetParam());
  Network::RtpStreamSetup record = Record(48000, 1, 15, 30);
  record.RealIoRatioEnabled = true;
  ASSERT_TRUE(buffer->Init(record).IsOk());
  Transfers transfers(*buffer, 48000, 1, 10, 3);
  transfers.Run(700);
  const double ratio = buffer->GetRatio();
  const double measured = buffer->GetMeasuredRatio();
  for (int held = 0; held < 4; ++held) transfers.Period(false);
  std::vector<float> packet(480, 0.25f);
  for (int late = 0; late < 4; ++late) {
    uint64_t frames = 480;
    buffer->Push(packet.data(), frames);
  }
  transfers.Run(50);
  EXPECT_EQ(buffer->GetState(), Media::SoxrBufferState::Running);
  EXPECT_FALSE(log.Log().HasLineContaining(L"Reinited"));
  EXPECT_TRUE(log.Log().HasLineContaining(L"rx.Soxr: Total underflow"));
  EXPECT_FALSE(log.Log().HasLineContaining(L"rx.Soxr: Total overflow"));
  EXPECT_LE(transfers.failures, 4u);
  EXPECT_NEAR(buffer->GetRatio(), ratio, 5e-6);
  EXPECT_NEAR(buffer->GetMeasuredRatio(), measured, 5e-6);
  const uint64_t failures = transfers.failures;
  EXPECT_NEAR(transfers.MeanOver(100), 720.0, 24.0);
  EXPECT_EQ(transfers.failures, failures);
}

// Both variants through their life: samples are not kept until both sides have started,
// silence goes out while filling, then every sample comes through untouched (no resampler) and
// in order (the start drops only the oldest), and a sync error brings the store back to the
// target and filling starts again.
TEST_P(SoxrStretchBufferVariant, PassThroughLifecycle) {
  const bool onPull = GetParam();
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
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

  float next = 100;
  std::vector<float> pushedOrder;  // planar blocks in, so channel 0 values then channel 1
  auto pushBlock = [&] {
    std::vector<float> planar = {next, next + 1, next + 1000, next + 1001};
    pushedOrder.push_back(next);
    pushedOrder.push_back(next + 1);
    next += 2;
    uint64_t n = 2;
    clock.AdvanceMs(1);
    return buffer->Push(planar.data(), n);
  };
  auto pull = [&] {
    frames = 2;
    clock.AdvanceMs(1);
    return buffer->Pull(out.data(), frames);
  };
  // Filling for half a second of pulls: silence out; the OnPush variant says false, the OnPull
  // variant true.
  int filling = 0;
  while (buffer->GetState() == Media::SoxrBufferState::Filling && filling < 1000) {
    EXPECT_TRUE(pushBlock());
    EXPECT_EQ(pull(), onPull);
    EXPECT_EQ(out, std::vector<float>(4, 0.0f));
    ++filling;
  }
  EXPECT_EQ(filling, 250);
  // Running: what comes out is exactly what went in, in order.
  std::vector<float> got;
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(pushBlock());
    ASSERT_TRUE(pull());
    got.push_back(out[0]);
    got.push_back(out[1]);
    EXPECT_EQ(out[2], out[0] + 1000);
    EXPECT_EQ(out[3], out[1] + 1000);
  }
  const auto at = std::find(pushedOrder.begin(), pushedOrder.end(), got.front());
  ASSERT_NE(at, pushedOrder.end());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), at));

  // A sync error: at the next step on the resampling side the store keeps at most the target.
  for (int i = 0; i < 4; ++i) pushBlock();
  buffer->OnSyncError();
  EXPECT_EQ(buffer->GetState(), Media::SoxrBufferState::ReinitRequested);
  if (onPull) {
    pull();
  } else {
    pushBlock();
  }
  EXPECT_LE(buffer->GetSize(), 5u + 2u);
  EXPECT_EQ(buffer->GetState(), Media::SoxrBufferState::Filling);
}

// A producer 500 ppm fast with no resampler to slow it overflows the store again and again; each
// overflow trims it, and the rate measured from the fill, with the trims left out, is the
// producer's. A sync error (perhaps another producer now) forgets it.
TEST_P(SoxrStretchBufferVariant, OverflowKeepsTheMeasuredRateASyncErrorForgetsIt) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  auto buffer = Make(GetParam());
  Network::RtpStreamSetup record = Record(48000, 1, 15, 30);
  record.LogEnabled = false;
  record.RealIoRatioEnabled = true;
  ASSERT_TRUE(buffer->Init(record).IsOk());
  TwoGrids grids(clock, *buffer, 99950);  // 500 ppm faster
  // The OnPull variant finds the store running over as it resamples, in the pull.
  grids.Run(180000);
  EXPECT_GT(grids.failures, 3);
  EXPECT_NEAR(buffer->GetMeasuredRatio(), 1.0005, 3e-6);

  buffer->OnSyncError();
  grids.Run(100);
  EXPECT_EQ(buffer->GetMeasuredRatio(), 1.0);
}

// The machine stopped for 300 ms with the producer 300 ppm slow: the consumer's clock restarts on
// a fresh grid and never pulls what fell due, while the producer's packets either kept coming
// (only the device was held) or come all at once at the end (the whole process was). The frames
// the consumer skipped are neither drift nor fill: the rate measured before stays, the fill is
// back at the target at once, and nothing runs over or dry from 2 s after the stall on.
TEST_P(SoxrStretchBufferVariant, ConsumerClockRestartKeepsTheRateAndTheFill) {
  for (const bool wholeProcess : {false, true}) {
    SCOPED_TRACE(wholeProcess ? "whole process stopped" : "device clock restarted");
    ScopedCountingDebugLog log;
    foundation::ManualClock clock;
    const foundation::ScopedClock scoped(clock);
    auto buffer = Make(GetParam());
    Network::RtpStreamSetup record = Record(48000, 1, 15, 30, ::RtpIoResamplerType::Soxr);
    record.RealIoRatioEnabled = true;
    ASSERT_TRUE(buffer->Init(record).IsOk());
    TwoGrids grids(clock, *buffer, 100030);  // 300 ppm slower
    grids.Run(90000);
    const double settled = buffer->GetMeasuredRatio();
    ASSERT_NEAR(settled, 1 / 1.0003, 5e-6);

    const uint64_t stallEnd = clock.PerfCounter() + 300 * foundation::kTicksPerMillisecond;
    grids.pullAt = stallEnd + 37000;  // a fresh grid
    if (wholeProcess) {
      clock.AdvanceTo(stallEnd);
      for (; grids.pushAt < stallEnd; grids.pushAt += 100030) grids.Push();
    }
    grids.Run(2300);
    const uint64_t judged = clock.PerfCounter();
    EXPECT_EQ(log.Log().CountContaining(L"The consumer's position jumped by"), 1u);
    grids.Run(10000);
    grids.StartMean();
    grids.Run(20000);
    EXPECT_LT(grids.failedAt, judged) << (grids.failedAt - judged) / foundation::kTicksPerMillisecond
                                      << " ms after the stall's 2 s";
    EXPECT_NEAR(buffer->GetMeasuredRatio(), settled, 2e-6);
    EXPECT_NEAR(grids.Mean(), 720, 96) << "frames, the target 15 ms give or take 2";
  }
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

// A peer whose packets make every pull underflow for ten seconds, and then each one a sync error
// for ten more: about one line a second of each, with the count of those left out since the last.
TEST_P(SoxrStretchBufferVariant, AFloodOfUnderflowsAndSyncErrorsLogsAboutOneLineASecond) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  ScopedCountingDebugLog log;
  auto buffer = Make(GetParam());
  ASSERT_TRUE(buffer->Init(Record(1000, 1, 5, 20)).IsOk());
  std::vector<float> in = Ramp(4, 1);
  std::vector<float> out(64);
  for (int i = 0; i < 2000; ++i) {
    clock.AdvanceMs(10);
    if (i >= 1000) buffer->OnSyncError();
    uint64_t pushFrames = 4;
    buffer->Push(in.data(), pushFrames);
    uint64_t pullFrames = 40;  // twice the capacity
    buffer->Pull(out.data(), pullFrames);
  }
  for (const wchar_t* line : {L"rx.Soxr: Total underflow", L"rx.Soxr: OnSyncError", L"rx.Soxr: Reinited"}) {
    SCOPED_TRACE(std::wstring(line));
    EXPECT_GE(log.Log().CountContaining(line), 9u);
    EXPECT_LE(log.Log().CountContaining(line), 12u);
    EXPECT_TRUE(log.Log().HasLine(std::wstring(line) + L" (99 more left out)"));
  }
}

TEST_P(SoxrStretchBufferVariant, WriterPushGivesTheSamplesOfTheFloatPush) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  auto viaWriter = Make(GetParam());
  auto viaFloat = Make(GetParam());
  for (auto* buffer : {viaWriter.get(), viaFloat.get()}) ASSERT_TRUE(buffer->Init(Record(1000, 2, 5, 20)).IsOk());
  std::vector<float> a(8), b(8);
  for (int step = 0; step < 400; ++step) {
    clock.AdvanceMs(4);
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
