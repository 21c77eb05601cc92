// The statistics of the RTP graph: the registry's families and series after scripted updates
// (against golden JSON), the statistics texts, error counting, fill levels, guarded registration
// and series taken over by a new object with the same labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <variant>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/metrics/collected/metric_family.h"
#include "foundation/metrics/registry.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "rtpgraph/stats/metric_labels.h"
#include "rtpgraph/stats/rtp_audio_receiver_metrics.h"
#include "rtpgraph/stats/rtp_audio_sender_metrics.h"
#include "rtpgraph/stats/rtp_soxr_audio_sender_metrics.h"
#include "rtpgraph/stats/rtp_soxr_stretch_buffer_metrics.h"
#include "rtpgraph/stats/rtp_stretch_buffer_metrics.h"
#include "support/counting_debug_log.h"
#include "support/null_stretch_buffer.h"

namespace {

using foundation::ManualClock;
using Network::RtpAudioReceiverMetrics;
using Network::RtpAudioSenderMetrics;
using Network::RtpSoxrAudioSenderMetrics;
using Network::RtpSoxrStretchBufferMetrics;
using Network::RtpStretchBufferMetrics;

// The local time of a wall-clock instant as HH:MM:SS, written apart from the code under test.
std::wstring LocalTime(int64_t ticks) {
  // The ticks are 100 ns long, ten million to the second; the division drops the fraction, so
  // instants within one second give the same text.
  const time_t seconds = static_cast<time_t>(ticks / 10'000'000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  wchar_t text[16];
  wcsftime(text, 16, L"%H:%M:%S", &tm);
  return text;
}

// The golden text is parsed and written out again by the same JSON code as the collected one, so
// the file's spacing and line breaks do not matter to the comparison.
std::wstring ReadGolden(const std::string& name) {
  std::ifstream file(std::string(RTPGRAPH_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  std::stringstream bytes;
  bytes << file.rdbuf();
  JSON::Value golden;
  EXPECT_TRUE(JSON::ParseText(Utf8ToWide(bytes.str()), golden)) << name;
  return golden.ToString();
}

class RtpStatisticsTest : public ::testing::Test {
 protected:
  // The registry's collection as JSON text.
  std::wstring Collected() const {
    JSON::Value families;
    WriteMetricFamilies(registry_.Collect(), families);
    return families.ToString();
  }
  // Microseconds, the unit of the start times the metrics objects take: two milliseconds between
  // Now() and OnPullDone show as 2000 in the pull time's text.
  static int64_t Now() { return static_cast<int64_t>(foundation::CurrentClock().PerfCounter() / 10); }
  // Not a plain read: DumpStatistics starts the period's figures again, so a second Dump without
  // new events differs from the first. The optional result receives what DumpStatistics returned.
  static std::wstring Dump(Network::IRtpAudioStatsData& stats, bool* result = nullptr) {
    std::wostringstream text;
    const bool answered = stats.DumpStatistics(text);
    if (result != nullptr) *result = answered;
    return text.str();
  }
  // A stereo record with only rate, channels and name set; the delays and switches keep their
  // defaults unless a test changes them.
  Media::StretchBufferSetup Setup(uint32_t rate = 48000) const {
    Media::StretchBufferSetup setup;
    setup.RtpFormat.SetSampleFreq(rate);
    setup.RtpFormat.SetNumChans(2);
    setup.Name = L"Stream";
    return setup;
  }

  ManualClock clock_;
  // Declared after clock_, so the clock exists before it is installed and is still there when the
  // scope ends. The tests' metrics objects are locals and go before the registry and the buffer
  // they refer to.
  foundation::ScopedClock scope_{clock_};
  ScopedCountingDebugLog log_;
  metrics::Registry registry_;
  FixedSizeStretchBuffer buffer_;
};

TEST_F(RtpStatisticsTest, ReceiverSeriesAfterAStream) {
  RtpAudioReceiverMetrics receiver(registry_, {{"device_id", "ingest-1"}, {"comp_id", "receiver"}});
  receiver.OnPacketReceived(0, 972);
  receiver.OnRenderBegin();
  clock_.AdvanceMs(1);
  receiver.OnRenderEnd(10000);
  clock_.AdvanceMs(1);
  receiver.OnPacketHandled(0);
  // The eight milliseconds bring the second packet of input 0 exactly 10 ms after the first.
  clock_.AdvanceMs(8);
  receiver.OnPacketReceived(0, 972);
  receiver.OnPacketLost();
  receiver.OnResync();
  receiver.OnRenderBegin();
  clock_.AdvanceMs(3);
  receiver.OnRenderEnd(5000);
  receiver.OnPacketHandled(0);
  // A second input, to show that its packet and 40 bytes are kept apart from the 1944 bytes of
  // input 0.
  receiver.OnPacketReceived(1, 40);
  receiver.OnPacketHandled(1);
  receiver.OnForeignDatagram();
  receiver.OnForeignDatagram();
  EXPECT_EQ(Collected(), ReadGolden("receiver_metrics.json"));
}

TEST_F(RtpStatisticsTest, SenderSeriesAfterAStream) {
  RtpAudioSenderMetrics sender(registry_, {{"device_id", "ingest-1"}, {"comp_id", "rtp_sender"}});
  // Each round is 10 ms: 1 ms of encoding, 2 ms of sending, then 7 ms of pause.
  for (int packet = 0; packet < 2; ++packet) {
    sender.OnWriteBegin();
    sender.OnEncodeBegin();
    clock_.AdvanceMs(1);
    sender.OnEncodeEnd();
    sender.OnSendBegin();
    clock_.AdvanceMs(2);
    sender.OnSendEnd(972);
    sender.OnWriteEnd(10000);
    clock_.AdvanceMs(7);
  }
  EXPECT_EQ(Collected(), ReadGolden("sender_metrics.json"));

  // The text takes the cycle, idle and encode times with it; sending times stay.
  const std::wstring at = L" at " + LocalTime(ManualClock::kDefaultWallTime100ns);
  // Cycle time leaves out the encoding: each packet gives a step of 0 before it and one of 2000
  // after it, 4000 in all over the 13000 from first begin to last end, hence 0.307692. Idle time
  // is what lies between cycle steps: 1000, 7000 and 1000, that is 9000 of the 11000 up to the end
  // of the second encode. Encoding takes 2000 of the same 11000.
  EXPECT_EQ(Dump(sender), L"\r\nSTATISTICS: RtpAudioSender.State: [AudioSender]:"
                          L"\r\nSTATISTICS: RtpAudioSender.State: CycleTime (mks):Steps = 4 max=2000" + at +
                              L" avg=1000 min=0 ratio=0.307692"
                              L"\r\nSTATISTICS: RtpAudioSender.State: IdleTime (mks):Steps = 3 max=7000" + at +
                              L" avg=3000 min=1000 ratio=0.818182"
                              L"\r\nSTATISTICS: RtpAudioSender.State: EncodeTime (mks):Steps = 2 max=1000" + at +
                              L" avg=1000 min=1000 ratio=0.181818");
  // The first text used up the period, so with no new packet each of the three stands at zero
  // steps.
  EXPECT_EQ(Dump(sender), L"\r\nSTATISTICS: RtpAudioSender.State: [AudioSender]:"
                          L"\r\nSTATISTICS: RtpAudioSender.State: CycleTime (mks):steps = 0"
                          L"\r\nSTATISTICS: RtpAudioSender.State: IdleTime (mks):steps = 0"
                          L"\r\nSTATISTICS: RtpAudioSender.State: EncodeTime (mks):steps = 0");
  // After two texts and a reset the family of the sending times must still be collected.
  sender.ResetMetrics();
  EXPECT_NE(Collected().find(L"send_packets_time_statistics"), std::wstring::npos);
}

TEST_F(RtpStatisticsTest, SoxrSenderRatioInPartsPerMillion) {
  RtpSoxrAudioSenderMetrics soxr(registry_, {{"device_id", "ingest-1"}, {"comp_id", "rtp_sender"}});
  soxr.OnRatio(1.0);
  clock_.AdvanceMs(1000);
  // Ratios are kept multiplied by a million: 1.0 is 1000000 and 1.0001 is 1000100, which gives the
  // average of 1000050 below.
  soxr.OnRatio(1.0001);
  EXPECT_EQ(Collected(), ReadGolden("soxr_sender_metrics.json"));
  // The maximum is the second ratio, set one second (ten million ticks) after the start, so its
  // time differs from the default one.
  const std::wstring at = L" at " + LocalTime(ManualClock::kDefaultWallTime100ns + 10'000'000);
  EXPECT_EQ(Dump(soxr), L"\r\nSTATISTICS: RtpSoxrAudioSender.State: [SoxrStretchSender]: "
                        L"\r\nSTATISTICS: IoRateRatio:  steps=2 max=1000100" + at + L" avg=1000050 min=1000000");
}

TEST_F(RtpStatisticsTest, StretchBufferSeriesAfterTraffic) {
  Media::StretchBufferSetup setup = Setup();
  setup.ReceiverSyncMode = ReceiverSyncMode::Bypass;
  setup.ResampleOnPull = 0;
  setup.ResamplerTimeStats = true;
  RtpStretchBufferMetrics stats(registry_, {{"device_id", "Stream"}}, "Stream.StretchBuffer", setup, &buffer_);
  // The metrics object reads the fill level from buffer_ when a push or pull is reported, so the
  // frames must be set before the call. At 48000 Hz, 480 frames are 10 ms and 240 are 5 ms.
  buffer_.frames = 480;
  int64_t start = Now();
  clock_.AdvanceMs(1);
  stats.OnPushDone(start, true);
  buffer_.frames = 240;
  start = Now();
  clock_.AdvanceMs(2);
  stats.OnPullDone(start, false);
  // A failed push that took no time: the clock does not move between Now() and the call.
  stats.OnPushDone(Now(), false);
  clock_.AdvanceMs(1000);
  stats.OnPacketLost();
  stats.OnBufferLevel(7.5);
  EXPECT_EQ(Collected(), ReadGolden("stretch_buffer_metrics.json"));
}

TEST_F(RtpStatisticsTest, SoxrStretchBufferSeriesWithBothSwitches) {
  Media::StretchBufferSetup setup = Setup();
  // RatioTrace is the Trace switch and brings the ratio; ResamplerTimeStats is the State switch
  // and brings the resampling and conversion times.
  setup.RatioTrace = true;
  setup.ResamplerTimeStats = true;
  RtpSoxrStretchBufferMetrics stats(registry_, {{"device_id", "Stream"}}, setup, &buffer_);
  buffer_.frames = 480;
  stats.OnPushDone(Now(), true);
  const int64_t start = Now();
  clock_.AdvanceMs(1);
  stats.OnConversionDone(start);
  // Uses the same start as the conversion, and the clock stands still between the two calls, so
  // both times are 1000 microseconds.
  stats.OnResamplingDone(start);
  stats.OnIoRatio(1.00002);
  EXPECT_EQ(Collected(), ReadGolden("soxr_stretch_buffer_metrics.json"));
}

// The resampling and conversion times are kept under the State switch, where they are
// registered, whatever the Trace switch says.
TEST_F(RtpStatisticsTest, SoxrTimingsFollowTheStateSwitchAlone) {
  Media::StretchBufferSetup setup = Setup();
  // With Trace off, the two timings must still count all three steps, while the text has no
  // IoRatio part at all.
  setup.RatioTrace = false;
  setup.ResamplerTimeStats = true;
  RtpSoxrStretchBufferMetrics stats(registry_, {{"device_id", "Stream"}}, setup, &buffer_);
  for (int i = 0; i < 3; ++i) {
    const int64_t start = Now();
    clock_.AdvanceMs(1);
    stats.OnResamplingDone(start);
    stats.OnConversionDone(start);
  }
  std::wostringstream text;
  stats.DumpStatistics(text);
  for (const wchar_t* line : {L"SoxrResamplerTime (mks)Steps = 3 max=1000", L"ConversionTime (mks)Steps = 3 max=1000"}) {
    EXPECT_NE(text.str().find(line), std::wstring::npos) << line << " in " << text.str();
  }
  EXPECT_EQ(text.str().find(L"IoRatio"), std::wstring::npos);
}

TEST_F(RtpStatisticsTest, ReceiverTextCountsLossesSinceTheLastText) {
  RtpAudioReceiverMetrics receiver(registry_, {{"device_id", "ingest-1"}, {"comp_id", "receiver"}});
  bool result = true;
  // With nothing lost since the last text, the receiver writes nothing and returns false, so a
  // caller can tell an empty period from one worth logging.
  EXPECT_EQ(Dump(receiver, &result), L"");
  EXPECT_FALSE(result);
  receiver.OnPacketLost();
  EXPECT_EQ(Dump(receiver, &result), L"\r\nRtpAudioReceiver: rtp_drops=1, rtp_stream_errors=0");
  EXPECT_TRUE(result);
  // The loss was reported by the text before and is not reported twice.
  EXPECT_EQ(Dump(receiver, &result), L"");
  EXPECT_FALSE(result);
  receiver.OnResync();
  // Writes to the debug log the same text that Dump would give. The drops are 0 here because the
  // earlier text already took the loss; only the resync is new.
  receiver.LogStatistics();
  EXPECT_TRUE(log_.Log().HasLine(L"\r\nRtpAudioReceiver: rtp_drops=0, rtp_stream_errors=1"));
}

TEST_F(RtpStatisticsTest, StretchBufferTextLayout) {
  RtpStretchBufferMetrics stats(registry_, {{"device_id", "Stream"}}, "Stream.StretchBuffer", Setup(), &buffer_);
  EXPECT_EQ(Dump(stats), L"");  // nothing before the first push or pull

  buffer_.frames = 480;
  const int64_t lostAt = ManualClock::kDefaultWallTime100ns;
  // The loss comes a minute before the push and pull, so its time in the text can be told from
  // theirs.
  stats.OnPacketLost();
  clock_.AdvanceMs(60'000);
  // 60 seconds in ticks of 100 ns. The pull really ends 2 ms later, which the text, in whole
  // seconds, does not show.
  const int64_t pullFailedAt = ManualClock::kDefaultWallTime100ns + 600'000'000;
  const int64_t start = Now();
  clock_.AdvanceMs(2);
  stats.OnPullDone(start, false);
  stats.OnPushDone(Now(), true);
  const std::wstring maxAt = L" at " + LocalTime(pullFailedAt);
  const std::wstring prefix = L"\r\nSTATISTICS: RtpStretchBuffer: ";
  // The push and the pull each sampled the level, hence two steps of 10 ms. The pull filled its
  // whole measured span (2000 of 2000, ratio 1), while the push took no time and has a ratio of 0
  // and no time of maximum. Error counts read period/total with the time of the last one in
  // brackets, which stay empty where none occurred.
  EXPECT_EQ(Dump(stats), prefix + L"BufferSize:  steps=2 max=10" + maxAt + L" avg=10 min=10" + prefix +
                             L"PushTime (mks): Steps = 1 max=0" + L" avg=0 min=0 ratio=0.000000" + prefix +
                             L"PullTime (mks): Steps = 1 max=2000" + maxAt + L" avg=2000 min=2000 ratio=1.000000" +
                             prefix + L"drops=1/1(" + LocalTime(lostAt) + L"), pull_errors=1/1(" +
                             LocalTime(pullFailedAt) + L"), push_errors=0/0()\r\n");

  // The period counts start again; the totals and their times stay.
  stats.OnPullDone(Now(), true);
  const std::wstring second = Dump(stats);
  // The loss is gone from the period but not from the total, and its time is still the one noted a
  // minute earlier.
  EXPECT_NE(second.find(L"drops=0/1(" + LocalTime(lostAt) + L"), pull_errors=0/1("), std::wstring::npos) << second;
}

TEST_F(RtpStatisticsTest, FailedPushesCountOnlyWithTheStateSwitch) {
  for (bool state : {false, true}) {
    // A registry of its own for each round: the labels are the same, so in a shared one the second
    // object would continue the first one's counts.
    metrics::Registry registry;
    Media::StretchBufferSetup setup = Setup();
    setup.ResamplerTimeStats = state;
    RtpStretchBufferMetrics stats(registry, {{"device_id", "Stream"}}, "Stream.StretchBuffer", setup, &buffer_);
    stats.OnPushDone(Now(), false);
    stats.OnPullDone(Now(), false);
    std::wostringstream text;
    stats.DumpStatistics(text);
    // The failed pull is counted in both rounds; only the failed push depends on the switch.
    EXPECT_NE(text.str().find(std::wstring(L", pull_errors=1/1(") + LocalTime(ManualClock::kDefaultWallTime100ns)),
              std::wstring::npos);
    EXPECT_NE(text.str().find(state ? L", push_errors=1/1(" : L", push_errors=0/0()"), std::wstring::npos)
        << text.str();
  }
}

TEST_F(RtpStatisticsTest, FillLevelInMillisecondsAtTheStreamRate) {
  const struct {
    // The level is frames * 1000 / rate: 882 frames at 44100 Hz are 20 ms, and 8 at 16000 Hz are
    // 0.5 ms, so fractions must survive. The -1 in the last case marks that no level is expected,
    // as a rate of 0 gives no duration.
    uint32_t rate;
    uint64_t frames;
    double ms;
  } cases[] = {{48000, 480, 10.0}, {44100, 441, 10.0}, {44100, 882, 20.0}, {16000, 8, 0.5}, {0, 480, -1.0}};
  for (const auto& c : cases) {
    metrics::Registry registry;
    RtpStretchBufferMetrics stats(registry, {{"device_id", "Stream"}}, "Stream.StretchBuffer", Setup(c.rate), &buffer_);
    buffer_.frames = c.frames;
    stats.OnPullDone(Now(), true);
    const auto families = registry.Collect();
    // The family is looked up by name, as its position in the collection is not what this test is
    // about. It must be there even for the rate of 0.
    const auto size = std::find_if(families.begin(), families.end(), [](const auto& f) { return f.name == "buffer_size"; });
    ASSERT_NE(size, families.end());
    // Gives null if the metric holds no such statistic, which is how a missing level shows.
    const auto* level = std::get_if<metrics::ClientMetric::ValueStat>(&size->metrics.at(0).value);
    if (c.ms < 0) {
      EXPECT_EQ(level, nullptr) << "no level without a rate";
      continue;
    }
    ASSERT_NE(level, nullptr) << c.rate;
    // An exact comparison is possible because one pull gave one sample, and the maximum is that
    // sample.
    EXPECT_EQ(level->maximum, c.ms) << c.rate << " Hz, " << c.frames << " frames";
  }
}

TEST_F(RtpStatisticsTest, InfoNamesKindSideTargetAndSize) {
  Media::StretchBufferSetup setup = Setup();
  RtpSoxrStretchBufferMetrics onPull(registry_, {{"device_id", "a"}}, setup, &buffer_);
  // The record is changed between the constructions, so each object describes the values it was
  // built with. 0 here turns OnPull into OnPush in the info text.
  setup.ResampleOnPull = 0;
  setup.ReceiverSyncMode = ReceiverSyncMode::Bypass;  // a soxr buffer names itself whatever the record says
  RtpSoxrStretchBufferMetrics onPush(registry_, {{"device_id", "b"}}, setup, &buffer_);
  setup.RecvDelay = 20;
  setup.RecvDelayMax = 40;
  // Its component name is its own, so its info stands beside that of the soxr buffers and does not
  // replace it.
  RtpStretchBufferMetrics bypass(registry_, {{"device_id", "c"}}, "c.StretchBuffer", setup, &buffer_);
  const std::wstring collected = Collected();
  // The brackets hold RecvDelay and RecvDelayMax. Neither was set for the soxr buffers, so 5:9 is
  // what the record starts with, against the 20:40 set for the bypass buffer.
  EXPECT_NE(collected.find(L"\"Value\":\"Soxr.OnPush[5:9]\""), std::wstring::npos) << collected;
  EXPECT_NE(collected.find(L"\"Value\":\"Bypass.OnPush[20:40]\""), std::wstring::npos) << collected;
  // Every soxr buffer shares the info series of its component name; the last one wrote it.
  EXPECT_EQ(collected.find(L"Soxr.OnPull[5:9]"), std::wstring::npos) << collected;
}

TEST_F(RtpStatisticsTest, RegistrationFailureIsLoggedAndTheObjectWorksOn) {
  // A constant label that a series also sets: the first three series of input 0 register, then
  // the byte count, which carries "observation_period", fails.
  RtpAudioReceiverMetrics receiver(registry_, {{"device_id", "x"}, {"observation_period", "minute"}});
  EXPECT_TRUE(
      log_.Log().HasLine(L"RtpAudioReceiver exception: Label name already present in constant labels"));
  receiver.OnPacketReceived(0, 100);
  // Input 1 and the loss, resync and render events below have no series to go to after the
  // failure; the calls must simply do nothing harmful.
  receiver.OnPacketReceived(1, 100);
  receiver.OnPacketLost();
  receiver.OnResync();
  receiver.OnRenderEnd(10);
  // Clears the count of the first packet, so that the packet after it is the only one left in the
  // final check.
  receiver.ResetMetrics();
  receiver.OnPacketReceived(0, 100);
  EXPECT_EQ(Dump(receiver), L"");
  const auto families = registry_.Collect();
  ASSERT_EQ(families.size(), 2u);
  EXPECT_EQ(families[0].metrics.size(), 2u);  // the two times of input 0
  ASSERT_EQ(families[1].metrics.size(), 1u);  // its packet count
  // Two packets arrived on input 0, one before the reset and one after it, and only the later one
  // counts.
  EXPECT_EQ(std::get<metrics::ClientMetric::Counter>(families[1].metrics[0].value).value, 1);

  // The stretch-buffer object of a soxr buffer logs under its own name.
  log_.Log().Clear();
  Media::StretchBufferSetup setup = Setup();
  setup.RatioTrace = true;
  // The label param_id clashes with one the soxr series set themselves. The object registers in
  // two parts, and each logs its own failure, hence the two lines expected under different names.
  RtpSoxrStretchBufferMetrics soxr(registry_, {{"device_id", "y"}, {"param_id", "z"}}, setup, &buffer_);
  EXPECT_TRUE(log_.Log().HasLine(L"RtpStretchBuffer exception: Label name already present in constant labels"));
  EXPECT_TRUE(log_.Log().HasLine(L"RtpMixer exception: Label name already present in constant labels"));
  soxr.OnIoRatio(1.0);
  soxr.OnPullDone(Now(), false);
  // The text keeps its layout, but the ratio and the level reported just before had no series to
  // take them, so both stand at zero steps.
  EXPECT_EQ(Dump(soxr), L"STATISTICS: SoxrStretchBuffer: Type: Bez6\r\nSTATISTICS: SoxrStretchBuffer: IoRatio: : "
                        L"steps=0\r\nSTATISTICS: SoxrStretchBuffer: BufferSize: : steps=0");
}

TEST_F(RtpStatisticsTest, ANewObjectWithTheSameLabelsContinuesTheSeries) {
  const metrics::Labels labels = {{"device_id", "ingest-1"}, {"comp_id", "receiver"}};
  {
    // Destroyed at the end of the block; its series stay in the registry with their values, ready
    // for the next object.
    RtpAudioReceiverMetrics first(registry_, labels);
    first.OnPacketReceived(0, 100);
    first.OnPacketReceived(0, 100);
  }
  RtpAudioReceiverMetrics second(registry_, labels);
  second.OnPacketReceived(0, 50);
  const auto families = registry_.Collect();
  ASSERT_EQ(families.size(), 2u);
  ASSERT_GE(families[1].metrics.size(), 2u);
  // Two packets from the first object and one from the second make 3; their bytes are 100 + 100 +
  // 50.
  EXPECT_EQ(std::get<metrics::ClientMetric::Counter>(families[1].metrics[0].value).value, 3);    // packets
  EXPECT_EQ(std::get<metrics::ClientMetric::Counter>(families[1].metrics[1].value).value, 250);  // bytes

  // Two stretch-buffer objects with the same labels share their series.
  RtpStretchBufferMetrics a(registry_, {{"device_id", "s"}}, "s.StretchBuffer", Setup(), &buffer_);
  // Unlike the receivers above, both objects are alive at once here.
  RtpStretchBufferMetrics b(registry_, {{"device_id", "s"}}, "s.StretchBuffer", Setup(), &buffer_);
  a.OnPacketLost();
  b.OnPacketLost();
  a.OnPullDone(Now(), true);
  // One loss reported through each object: the text of a shows both, in the period count as well
  // as in the total, so the period too belongs to the series and not to the object.
  EXPECT_NE(Dump(a).find(L"drops=2/2("), std::wstring::npos);
}

}  // namespace
