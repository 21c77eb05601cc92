/*
 * Drives the metrics code from registration to JSON and back, comparing exact figures, texts and
 * hashes. A test registers a family in a Registry, takes metrics from it by label set, updates
 * them and calls Collect, which turns the live metrics into plain MetricFamily values; ToText and
 * ReadText then carry such values through JSON. Tests built on the fixture run on a manual clock,
 * so timestamps and the time points of maxima can be compared exactly. The last two tests use real
 * threads: one collects while others update, the other looks up label sets that other threads are
 * still registering.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/metrics/kinds/counter.h"
#include "foundation/metrics/kinds/duration_stat.h"
#include "foundation/metrics/kinds/gauge.h"
#include "foundation/metrics/kinds/info.h"
#include "foundation/metrics/labels.h"
#include "foundation/metrics/collected/metric_family.h"
#include "foundation/metrics/registry.h"
#include "foundation/metrics/kinds/value_stat.h"
#include "foundation/time/clock.h"

namespace {

using foundation::ManualClock;
using foundation::ScopedClock;
using metrics::ClientMetric;
using metrics::Labels;
using metrics::MetricFamily;
using metrics::Registry;

// 2024-01-01 00:00:00 UTC in microseconds.
constexpr int64_t kNowMicroseconds = ManualClock::kDefaultWallTime100ns / 10;

// The message of the std::invalid_argument that fn throws; empty when it throws nothing.
std::string InvalidArgumentText(const std::function<void()>& fn) {
  // Another exception type is not caught here and fails the calling test, so a match on the text
  // also proves the exception's type.
  try {
    fn();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return {};
}

// The local time of an instant as " at HH:MM:SS", written apart from the code under test.
std::wstring AtLocalTime(int64_t ticks) {
  // Ticks are 100 ns, so 10,000,000 make a second, and the division drops the fraction: 3.7 s past
  // the minute prints as second 03. The hour depends on the machine's time zone, which is why
  // expected texts are built with this helper instead of being spelled out.
  const time_t seconds = static_cast<time_t>(ticks / 10'000'000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  wchar_t text[32];
  wcsftime(text, 32, L" at %H:%M:%S", &tm);
  return text;
}

std::wstring ToText(const std::vector<MetricFamily>& families) {
  JSON::Value array;
  WriteMetricFamilies(families, array);
  return array.ToString();
}

// False means either that the text is not JSON or that the JSON does not describe metric families.
// A test of the second case must therefore use well-formed JSON, or it would pass for the wrong
// reason.
bool ReadText(const std::wstring& text, std::vector<MetricFamily>& families) {
  JSON::Value value;
  if (!JSON::ParseText(text, value)) return false;
  return ReadMetricFamilies(value, families);
}

// Member order matters: scope_ is built from clock_, so clock_ must be declared first, and it is
// then also destroyed after scope_. Tests move time by hand through clock_, and without such a
// call it stands still at kDefaultWallTime100ns.
class MetricsTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  ScopedClock scope_{clock_};
  Registry registry_;
};

TEST(MetricNames, RulesForMetricAndLabelNames) {
  struct Case {
    const char* name;
    bool metric_ok;
    bool label_ok;
  };
  // The two rule sets differ in one case here: a colon is accepted in a metric name but not in a
  // label name. One leading underscore is accepted and two are refused, a digit may not come
  // first, and letters outside ASCII, here a two-byte UTF-8 sequence, are refused.
  const Case cases[] = {
      {"_", true, true},           {"a", true, true},        {"http_requests_total", true, true},
      {"Az_09", true, true},       {"_private", true, true}, {"ns:name", true, false},
      {"", false, false},          {"0abc", false, false},   {"9", false, false},
      {"__reserved", false, false}, {"__", false, false},    {"a-b", false, false},
      {"a b", false, false},       {"a.b", false, false},    {"caf\xc3\xa9", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(metrics::CheckMetricName(c.name), c.metric_ok) << c.name;
    EXPECT_EQ(metrics::CheckLabelName(c.name), c.label_ok) << c.name;
  }
}

TEST_F(MetricsTest, RegistrationErrorsCarryTheirTextsAndRegisterNothing) {
  // The family that later cases collide with. A call with the same kind, name and unit=a gets this
  // family back, so the last two cases pass registration and throw from the family's own Add. A
  // different kind is refused at registration, whether or not the constant labels are equal.
  registry_.Add<metrics::Gauge>("queue_length", "Length", {{"unit", "a"}});
  struct Case {
    const char* what;
    std::function<void()> fn;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"digit first", [&] { registry_.Add<metrics::Counter>("1st", "", {}); }, "Invalid metric name"},
      {"double underscore", [&] { registry_.Add<metrics::Counter>("__x", "", {}); }, "Invalid metric name"},
      {"dash", [&] { registry_.Add<metrics::Counter>("a-b", "", {}); }, "Invalid metric name"},
      {"empty", [&] { registry_.Add<metrics::Counter>("", "", {}); }, "Invalid metric name"},
      {"constant label with colon", [&] { registry_.Add<metrics::Counter>("c1", "", {{"a:b", "1"}}); },
       "Invalid label name"},
      {"constant label digit first", [&] { registry_.Add<metrics::Info>("c2", "", {{"1a", "1"}}); },
       "Invalid label name"},
      {"other kind", [&] { registry_.Add<metrics::Counter>("queue_length", "", {{"unit", "a"}}); },
       "Family name already exists with different type"},
      {"other kind, other labels", [&] { registry_.Add<metrics::ValueStat>("queue_length", "", {}); },
       "Family name already exists with different type"},
      {"metric label with colon",
       [&] { registry_.Add<metrics::Gauge>("queue_length", "", {{"unit", "a"}}).Add({{"x:y", "1"}}); },
       "Invalid label name"},
      {"metric label repeats a constant label",
       [&] { registry_.Add<metrics::Gauge>("queue_length", "", {{"unit", "a"}}).Add({{"unit", "b"}}); },
       "Label name already present in constant labels"},
  };
  for (const Case& c : cases) EXPECT_EQ(InvalidArgumentText(c.fn), c.text) << c.what;

  // None of the refused names was registered: each can now be taken by another kind.
  for (const char* name : {"c1", "c2"}) {
    // The refused calls tried these names as Counter and Info. Had one of them left a family
    // behind, registering a Gauge would give the text about a different type instead of an empty
    // one.
    EXPECT_EQ(InvalidArgumentText([&] { registry_.Add<metrics::Gauge>(name, "", {}); }), "") << name;
  }
  // This is the first family again. The two refused label sets must not have left a metric in it,
  // so the collection below holds one metric, ok=1.
  auto& family = registry_.Add<metrics::Gauge>("queue_length", "", {{"unit", "a"}});
  family.Add({{"ok", "1"}});
  const auto collected = registry_.Collect();
  ASSERT_EQ(collected.size(), 1u);  // families without metrics contribute nothing
  ASSERT_EQ(collected[0].metrics.size(), 1u);
}

TEST(MetricLabels, HashIsFnv1aCombinedInKeyOrder) {
  EXPECT_EQ(metrics::Fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(metrics::Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(metrics::Fnv1a64("foobar"), 0x85944171f73967e8ULL);
  // The combination starts from 0, and an empty label set adds nothing to it.
  EXPECT_EQ(metrics::HashLabels({}), 0u);

  // One pair: h = 0 ^ (a + k + 0 + 0), then h ^= b + k + h*64 + h/4.
  const uint64_t k = 2654435769ULL;
  // The first round starts with h = 0, so both shifted terms vanish and the sum is stored as it
  // is. The second round mixes in the value's hash. The arithmetic is unsigned, so overflow wraps
  // modulo 2^64.
  uint64_t h = 0xaf63dc4c8601ec8cULL + k;  // "a"
  h ^= 0x85944171f73967e8ULL + k + (h << 6) + (h >> 2);  // "foobar"
  EXPECT_EQ(metrics::HashLabels({{"a", "foobar"}}), h);
  // Both sets hold the same four strings, with the values swapped between the keys. A plain sum or
  // XOR of the string hashes would make them equal, so this pins down that position counts.
  EXPECT_NE(metrics::HashLabels({{"a", "1"}, {"b", "2"}}), metrics::HashLabels({{"a", "2"}, {"b", "1"}}));
}

TEST_F(MetricsTest, EqualLabelSetsReturnTheSameMetricReset) {
  auto& family = registry_.Add<metrics::Counter>("packets_total", "Packets", {{"dir", "rx"}});
  // The help text is not part of a family's identity: the same kind, name and constant labels give
  // back the same object even when the help differs.
  EXPECT_EQ(&registry_.Add<metrics::Counter>("packets_total", "other help", {{"dir", "rx"}}), &family);

  // The labels are inserted here as stream, codec and listed below as codec, stream. Both must
  // lead to the same metric, so the order in which a caller writes labels does not count.
  Labels first;
  first["stream"] = "1";
  first["codec"] = "opus";
  metrics::Counter& counter = family.Add(first);
  counter.Increment(5);
  counter.Increment();
  EXPECT_EQ(counter.Value(), 6);

  // Add on a known label set returns the existing object and sets it back to zero. The counter
  // held 5 + 1 = 6, and since both references name one object, the old one now reads 0 as well.
  // Callers that want to keep the value use GetOrAdd.
  metrics::Counter& again = family.Add({{"codec", "opus"}, {"stream", "1"}});
  EXPECT_EQ(&again, &counter);
  EXPECT_EQ(again.Value(), 0);
  EXPECT_NE(&family.Add({{"codec", "opus"}, {"stream", "2"}}), &counter);
  // The empty label set is a set of its own, not a wildcard that matches an existing metric.
  EXPECT_NE(&family.Add({}), &counter);

  // Every kind of metric comes back empty.
  auto& infos = registry_.Add<metrics::Info>("build_info", "Build");
  infos.Add({}).Set("1.2.3");
  EXPECT_EQ(infos.Add({}).Get(), "");
  auto& gauges = registry_.Add<metrics::Gauge>("level", "Level");
  gauges.Add({}).Set(-4);
  EXPECT_EQ(gauges.Add({}).Value(), 0);
  auto& durations = registry_.Add<metrics::DurationStat>("cycle_time", "Cycle");
  durations.Add({}).AddInterval(10, 20);
  // A reset statistic is recognised by steps being 0, since its other figures have no measured
  // meaning then.
  EXPECT_EQ(durations.Add({}).GetData().steps, 0u);
  auto& values = registry_.Add<metrics::ValueStat>("fill", "Fill");
  values.Add({}).Add(3.0);
  EXPECT_EQ(values.Add({}).GetData().steps, 0u);
}

TEST_F(MetricsTest, GetOrAddKeepsValuesAndMetricsCollectInRegistrationOrder) {
  auto& family = registry_.Add<metrics::Counter>("errors_total", "Errors");
  // Unlike Add, GetOrAdd leaves a metric it finds untouched: the second call returns the same
  // address and the count of 3 stays. It checks label names just as Add does.
  metrics::Counter& counter = family.GetOrAdd({{"kind", "pull"}});
  counter.Increment(3);
  EXPECT_EQ(&family.GetOrAdd({{"kind", "pull"}}), &counter);
  EXPECT_EQ(counter.Value(), 3);
  EXPECT_EQ(InvalidArgumentText([&] { family.GetOrAdd({{"bad:name", "x"}}); }), "Invalid label name");

  // Label sets whose hashes order them otherwise still collect in the order they were added.
  const std::vector<std::string> kinds = {"zeta", "alpha", "mid", "beta", "omega", "kappa"};
  for (const std::string& kind : kinds) family.GetOrAdd({{"kind", kind}});
  const auto collected = registry_.Collect();
  ASSERT_EQ(collected.size(), 1u);
  // One metric for pull plus six for the kinds makes 7; the refused bad:name set must not add an
  // eighth. Since pull was registered first, kinds[i] sits at index i + 1.
  ASSERT_EQ(collected[0].metrics.size(), kinds.size() + 1);
  EXPECT_EQ(collected[0].metrics[0].labels[0].value, "pull");
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(collected[0].metrics[i + 1].labels[0].value, kinds[i]);
}

TEST_F(MetricsTest, SameNameWithOtherConstantLabelsIsASiblingAndFiltersSelect) {
  // A family is identified by its name together with its constant labels, so the two bytes_total
  // families are separate objects. Depth is registered between them to show that Collect keeps
  // registration order and does not bring families of one name together.
  registry_.Add<metrics::Counter>("bytes_total", "Bytes", {{"server", "A"}}).Add({{"k", "1"}}).Increment(1);
  registry_.Add<metrics::Gauge>("depth", "Depth", {{"server", "A"}}).Add({}).Set(3);
  registry_.Add<metrics::Counter>("bytes_total", "Bytes", {{"server", "B"}}).Add({{"k", "1"}}).Increment(2);

  const auto all = registry_.Collect();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "bytes_total");
  EXPECT_EQ(std::get<ClientMetric::Counter>(all[0].metrics[0].value).value, 1);
  EXPECT_EQ(all[1].name, "depth");
  // The gauge was set with an integer, but the collected form holds a double.
  EXPECT_EQ(std::get<ClientMetric::Gauge>(all[1].metrics[0].value).value, 3.0);
  EXPECT_EQ(all[2].name, "bytes_total");
  EXPECT_EQ(std::get<ClientMetric::Counter>(all[2].metrics[0].value).value, 2);

  const auto only_b = registry_.Collect({{"server", "B"}});
  ASSERT_EQ(only_b.size(), 1u);
  // Constant labels are not kept apart in the collected form: they are merged into the labels of
  // the metric, sorted by name, so k comes before server.
  EXPECT_EQ(only_b[0].metrics[0].labels, (std::vector<ClientMetric::Label>{{"k", "1"}, {"server", "B"}}));
  EXPECT_EQ(registry_.Collect({{"server", "A"}}).size(), 2u);
  // A filter excludes a family both when the label has another value and, as in the next line,
  // when the family lacks the label altogether.
  EXPECT_TRUE(registry_.Collect({{"server", "C"}}).empty());
  EXPECT_TRUE(registry_.Collect({{"other", "A"}}).empty());
}

TEST_F(MetricsTest, DurationStatisticFigures) {
  metrics::DurationStat stops_only;
  // The first Stop has no start to measure from and just sets one; each later Stop measures from
  // the previous one. The points 10, 30, 60 thus give two steps of 20 and 30, an average of 25,
  // and a ratio of 50 / 50 = 1.
  for (int64_t t : {10, 30, 60}) stops_only.Stop(t);
  metrics::DurationStatData data = stops_only.GetData();
  EXPECT_EQ(data.steps, 2u);
  EXPECT_EQ(data.minimum, 20);
  EXPECT_EQ(data.maximum, 30);
  EXPECT_EQ(data.average, 25);
  EXPECT_DOUBLE_EQ(data.ratio, 1.0);
  // The time point of the maximum is read from the clock when the step is recorded. It has nothing
  // to do with the numbers passed to Stop, which may use another time base.
  EXPECT_EQ(data.max_time_point, ManualClock::kDefaultWallTime100ns);

  // An equal duration later keeps the earlier time point; a longer one moves it.
  clock_.AdvanceMs(1000);
  stops_only.AddInterval(100, 130);
  EXPECT_EQ(stops_only.GetData().max_time_point, ManualClock::kDefaultWallTime100ns);
  stops_only.AddInterval(200, 240);
  EXPECT_EQ(stops_only.GetData().max_time_point, ManualClock::kDefaultWallTime100ns + 10'000'000);
  // Busy 20 + 30 + 30 + 40 = 120 of the span 10..240.
  EXPECT_DOUBLE_EQ(stops_only.GetData().ratio, 120.0 / 230.0);

  metrics::DurationStat one;
  // With an explicit start the first Stop already counts as a step: 150 - 100 = 50.
  one.SetStart(100);
  one.Stop(150);
  // Passing true returns the figures and then resets them, so before still holds the one step
  // while the next GetData sees none.
  const metrics::DurationStatData before = one.GetData(true);
  EXPECT_EQ(before.steps, 1u);
  EXPECT_EQ(before.minimum, 50);
  EXPECT_EQ(before.maximum, 50);
  EXPECT_EQ(before.average, 50);
  EXPECT_DOUBLE_EQ(before.ratio, 1.0);
  const metrics::DurationStatData after = one.GetData();
  EXPECT_EQ(after.steps, 0u);
  // With no steps the minimum is -1, which tells an empty statistic from one whose shortest step
  // took 0.
  EXPECT_EQ(after.minimum, -1);
  // The last point survives the reset: the next Stop measures from 150.
  one.Stop(175);
  EXPECT_EQ(one.GetData().minimum, 25);
}

TEST_F(MetricsTest, ValueStatisticFigures) {
  metrics::ValueStat stat;
  EXPECT_EQ(stat.GetData(), metrics::ValueStatData());
  stat.Add(2);
  clock_.AdvanceMs(1000);
  stat.Add(8);
  clock_.AdvanceMs(1000);
  stat.Add(5);
  stat.Add(8);  // an equal maximum keeps its time
  // The four values add up to 23, so the average is 5.75, which a double holds exactly and
  // EXPECT_EQ can compare. The maximum of 8 was first reached one second in, so its time point is
  // 10,000,000 ticks after the start although the clock has since moved on.
  const metrics::ValueStatData data = stat.GetData(true);
  EXPECT_EQ(data.steps, 4u);
  EXPECT_EQ(data.minimum, 2.0);
  EXPECT_EQ(data.maximum, 8.0);
  EXPECT_EQ(data.average, 23.0 / 4);
  EXPECT_EQ(data.max_time_point, ManualClock::kDefaultWallTime100ns + 10'000'000);
  EXPECT_EQ(stat.GetData().steps, 0u);
  // A negative value after the reset must become both extremes. If the reset left 0 as the
  // maximum, -1.5 would not replace it.
  stat.Add(-1.5);
  EXPECT_EQ(stat.GetData().minimum, -1.5);
  EXPECT_EQ(stat.GetData().maximum, -1.5);
}

TEST_F(MetricsTest, EmptyStatisticsCollectAsAZeroCounterWithoutTimestamp) {
  // A statistic without steps has no minimum or average to report, so it is collected as a Counter
  // of 0 with timestamp 0. The family keeps its own kind, so a reader must go by the VarType of
  // the metric and not by the type of the family when it picks the variant's alternative.
  registry_.Add<metrics::DurationStat>("d", "").Add({{"k", "v"}});
  registry_.Add<metrics::ValueStat>("v", "").Add({});
  const auto collected = registry_.Collect();
  ASSERT_EQ(collected.size(), 2u);
  for (const MetricFamily& family : collected) {
    ASSERT_EQ(family.metrics.size(), 1u);
    EXPECT_EQ(family.metrics[0].VarType(), 0);
    EXPECT_EQ(std::get<ClientMetric::Counter>(family.metrics[0].value).value, 0);
    EXPECT_EQ(family.metrics[0].timestamp, 0);
  }
  EXPECT_EQ(collected[0].kind, static_cast<int32_t>(metrics::MetricType::DurationStat));
  EXPECT_EQ(collected[0].metrics[0].labels, (std::vector<ClientMetric::Label>{{"k", "v"}}));
}

TEST_F(MetricsTest, CounterFamilyJsonIsExact) {
  // The quotes in the help text check escaping. The constant label unit must appear among the
  // metric's labels in the JSON.
  auto& family = registry_.Add<metrics::Counter>("requests_total", "Requests \"served\"", {{"unit", "ingest"}});
  // The labels are given as b, a and come out as a, b, unit, since they are written in name order.
  family.Add({{"b", "1"}, {"a", "2"}}).Increment(7);
  // Object keys are written in alphabetical order. The family's Type is a number, while the metric
  // carries both a Type in words and the numeric VarType.
  const std::wstring expected =
      L"[{\"Help\":\"Requests \\\"served\\\"\",\"Metrics\":[{\"Labels\":[{\"Name\":\"a\",\"Value\":\"2\"},"
      L"{\"Name\":\"b\",\"Value\":\"1\"},{\"Name\":\"unit\",\"Value\":\"ingest\"}],\"Timestamp\":" +
      std::to_wstring(kNowMicroseconds) +
      L",\"Type\":\"Counter\",\"Value\":7,\"VarType\":0}],\"Name\":\"requests_total\",\"Type\":0}]";
  EXPECT_EQ(ToText(registry_.Collect()), expected);
}

TEST_F(MetricsTest, StatisticFamiliesJsonIsExact) {
  clock_.AdvanceTicks(1234567);  // 123456.7 us: the time point is written in whole microseconds
  // One interval of 50 fills its whole span, so Avg, Max and Min are all 50 and Ratio is 1.0,
  // written with its decimal part.
  auto& durations = registry_.Add<metrics::DurationStat>("cycle_time", "Cycle");
  durations.Add({}).AddInterval(100, 150);
  auto& values = registry_.Add<metrics::ValueStat>("fill", "Fill");
  // Labels and info texts go in as UTF-8 bytes and must come out as one wide character, é.
  values.Add({{"s", "\xc3\xa9"}}).Add(0.5);
  auto& infos = registry_.Add<metrics::Info>("version", "Version");
  infos.Add({}).Set("v\xc3\xa9");
  // 1234567 ticks divided by 10 give 123456 microseconds, with the remainder dropped. The clock
  // stands still from here on, so Timestamp and MaxTimePoint share this text.
  const std::wstring at = std::to_wstring(kNowMicroseconds + 123456);
  const std::wstring expected =
      L"[{\"Help\":\"Cycle\",\"Metrics\":[{\"Labels\":[],\"Timestamp\":" + at +
      L",\"Type\":\"DurationStat\",\"Value\":{\"Avg\":50,\"Max\":50,\"MaxTimePoint\":" + at +
      L",\"Min\":50,\"Ratio\":1.0,\"Steps\":1},\"VarType\":3}],\"Name\":\"cycle_time\",\"Type\":3},"
      L"{\"Help\":\"Fill\",\"Metrics\":[{\"Labels\":[{\"Name\":\"s\",\"Value\":\"\u00e9\"}],\"Timestamp\":" + at +
      L",\"Type\":\"ValueStat\",\"Value\":{\"Avg\":0.5,\"Max\":0.5,\"MaxTimePoint\":" + at +
      L",\"Min\":0.5,\"Steps\":1},\"VarType\":4}],\"Name\":\"fill\",\"Type\":4},"
      L"{\"Help\":\"Version\",\"Metrics\":[{\"Labels\":[],\"Timestamp\":" + at +
      L",\"Type\":\"Info\",\"Value\":\"v\u00e9\",\"VarType\":6}],\"Name\":\"version\",\"Type\":6}]";
  EXPECT_EQ(ToText(registry_.Collect()), expected);
}

TEST_F(MetricsTest, EveryKindRoundTripsThroughJson) {
  MetricFamily family;
  // One family holds metrics of different kinds, which works because each metric is written with
  // its own VarType and read back by it.
  family.kind = 5;
  family.name = "mixed";
  family.help = "All kinds";
  // The timestamp grows by one per metric, taken from the count before the push. Metrics that are
  // swapped, lost or doubled on the way through JSON therefore fail the comparison.
  auto add = [&family](ClientMetric::Value value, std::vector<ClientMetric::Label> labels = {}) {
    ClientMetric metric;
    metric.value = std::move(value);
    metric.labels = std::move(labels);
    metric.timestamp = kNowMicroseconds + static_cast<int64_t>(family.metrics.size());
    family.metrics.push_back(std::move(metric));
  };
  // 64-bit counts keep their value.
  add(ClientMetric::Counter(2147483648LL), {{"a", "1"}, {"b", ""}});
  // Below the 32-bit range, as the count before it is just above the signed one, so a detour
  // through a 32-bit integer would show on either side.
  add(ClientMetric::Counter(-9000000000LL));
  add(ClientMetric::Gauge(-2.25));
  ClientMetric::Summary summary;
  summary.sample_count = 5000000000LL;
  summary.sample_sum = 12.5;
  summary.quantiles = {{0.5, 1.0}, {0.99, 7.25}};
  // This passes a copy, so the summary can be changed and used again at the end of the test.
  add(summary);
  metrics::DurationStatData duration;
  duration.steps = 1ULL << 40;
  duration.minimum = 3;
  duration.maximum = 9000000000LL;
  duration.average = 17;
  duration.ratio = 0.125;
  // 1234567 ticks are 123456.7 microseconds. JSON keeps 123456, which reads back as 1234560 ticks;
  // likewise the 99 ticks of the value statistic below come back as 90.
  duration.max_time_point = ManualClock::kDefaultWallTime100ns + 1234567;
  add(ClientMetric::DurationStat(duration));
  metrics::ValueStatData value;
  value.steps = 3;
  value.minimum = -1.5;
  value.maximum = 8.0;
  value.average = 2.75;
  value.max_time_point = ManualClock::kDefaultWallTime100ns + 99;
  value.print_precision = 2;  // not part of the JSON form
  add(ClientMetric::ValueStat(value));
  ClientMetric::Histogram histogram;
  histogram.sample_count = 3000000000LL;
  histogram.sample_sum = 4.5;
  histogram.buckets = {{1, 0.5}, {2147483648LL, 1.0}};
  add(histogram);
  // The text holds a two-byte and a four-byte UTF-8 sequence, so the conversion to wide text and
  // back is tested beyond the basic plane as well.
  add(ClientMetric::Info("caf\xc3\xa9 \xf0\x9f\x8e\xb5"));
  // Far beyond the range of a float, so the value must be handled as a double throughout.
  add(ClientMetric::Untyped(1e300));

  std::vector<MetricFamily> read;
  ASSERT_TRUE(ReadText(ToText({family}), read));
  ASSERT_EQ(read.size(), 1u);

  // What the JSON form does not carry: sub-microsecond time points, the precision and the
  // summary's period, average and extremes.
  MetricFamily expected = family;
  // The indexes follow the order of the add calls: 0 and 1 are counters, 2 the gauge, 3 the
  // summary, 4 the duration statistic and 5 the value statistic. A new call placed before these
  // shifts them.
  std::get<ClientMetric::DurationStat>(expected.metrics[4].value).max_time_point =
      ManualClock::kDefaultWallTime100ns + 1234560;
  std::get<ClientMetric::ValueStat>(expected.metrics[5].value).max_time_point =
      ManualClock::kDefaultWallTime100ns + 90;
  std::get<ClientMetric::ValueStat>(expected.metrics[5].value).print_precision = 0;
  EXPECT_EQ(read[0], expected);

  // In the first pass period and average still had their defaults, so their loss could not show.
  // Now they are set, and they must read back as 0.
  summary.period = 60;
  summary.average = 2.5;
  family.metrics[3].value = summary;
  ASSERT_TRUE(ReadText(ToText({family}), read));
  EXPECT_EQ(std::get<ClientMetric::Summary>(read[0].metrics[3].value).period, 0);
  EXPECT_EQ(std::get<ClientMetric::Summary>(read[0].metrics[3].value).average, 0.0);
}

// Absent fields and plain values of the wrong type fall back to defaults: a gauge with text reads
// as 0.0 and an info with a number as an empty text. Labels are sorted on reading, so z, a becomes
// a, z, and a label without a value gets an empty one.
TEST(MetricsJson, ReadingSortsLabelsAndTakesDefaults) {
  std::vector<MetricFamily> read;
  ASSERT_TRUE(ReadText(
      LR"([{"Type":0,"Metrics":[{"VarType":0,"Labels":[{"Name":"z","Value":"1"},{"Name":"a"}]},)"
      LR"({"VarType":1,"Labels":[],"Value":"text"},{"VarType":6,"Labels":[],"Value":5}]}])",
      read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "");
  ASSERT_EQ(read[0].metrics.size(), 3u);
  EXPECT_EQ(read[0].metrics[0].labels, (std::vector<ClientMetric::Label>{{"a", ""}, {"z", "1"}}));
  EXPECT_EQ(read[0].metrics[0].timestamp, 0);
  EXPECT_EQ(std::get<ClientMetric::Counter>(read[0].metrics[0].value).value, 0);
  EXPECT_EQ(std::get<ClientMetric::Gauge>(read[0].metrics[1].value).value, 0.0);
  EXPECT_EQ(std::get<ClientMetric::Info>(read[0].metrics[2].value).text, "");
}

TEST(MetricsJson, BadInputIsRefused) {
  // Each text is well-formed JSON, so the refusal comes from reading the families and not from the
  // parser. Statistics are stricter than plain values: a missing or wrongly typed Value is an
  // error for them. The large time point times 10 is 9223372036854775810, three above the largest
  // signed 64-bit number.
  const wchar_t* const cases[] = {
      LR"({"Type":0,"Metrics":[]})",                                             // not an array
      LR"([{"Metrics":[]}])",                                                    // no type
      LR"([{"Type":-1,"Metrics":[]}])",                                          // type -1
      LR"([{"Type":"0","Metrics":[]}])",                                         // type as text
      LR"([{"Type":0}])",                                                        // no metrics
      LR"([{"Type":0,"Metrics":{}}])",                                           // metrics not an array
      LR"([{"Type":0,"Metrics":[{"VarType":0}]}])",                              // no labels
      LR"([{"Type":0,"Metrics":[{"VarType":0,"Labels":[{"Value":"x"}]}]}])",     // label without name
      LR"([{"Type":0,"Metrics":[{"VarType":0,"Labels":[7]}]}])",                 // label not an object
      LR"([{"Type":0,"Metrics":[{"Labels":[]}]}])",                              // no var type
      LR"([{"Type":0,"Metrics":[{"VarType":8,"Labels":[]}]}])",                  // var type above 7
      LR"([{"Type":0,"Metrics":[{"VarType":-2,"Labels":[]}]}])",                 // negative var type
      LR"([{"Type":3,"Metrics":[{"VarType":3,"Labels":[]}]}])",                  // stat without value
      LR"([{"Type":3,"Metrics":[{"VarType":3,"Labels":[],"Value":5}]}])",        // value not an object
      LR"([{"Type":5,"Metrics":[{"VarType":5,"Labels":[],"Value":{}}]}])",       // no buckets
      LR"([{"Type":2,"Metrics":[{"VarType":2,"Labels":[],"Value":{}}]}])",       // no quantiles
      // A time point beyond 64-bit ticks.
      LR"([{"Type":4,"Metrics":[{"VarType":4,"Labels":[],"Value":{"MaxTimePoint":922337203685477581}}]}])",
      LR"([{"Type":0,"Metrics":[]},7])",                                         // second family bad
  };
  for (const wchar_t* text : cases) {
    // The vector starts filled, as a caller may reuse one; its content after a refusal is not
    // checked. The message narrows the text character by character, which works because the cases
    // are plain ASCII.
    std::vector<MetricFamily> read(3);
    EXPECT_FALSE(ReadText(text, read)) << std::string(text, text + wcslen(text));
  }
  // A family that reads leaves nothing of an earlier content behind.
  std::vector<MetricFamily> read(3);
  EXPECT_TRUE(ReadText(L"[]", read));
  EXPECT_TRUE(read.empty());
}

TEST_F(MetricsTest, PrintForms) {
  // 3.7 seconds after the default time, so the printed second is 3 and the fraction must not round
  // it up.
  const int64_t at = ManualClock::kDefaultWallTime100ns + 37'000'000;
  metrics::DurationStatData duration;
  std::wostringstream empty_duration;
  duration.Print(empty_duration);
  // Without steps the form is shorter and starts with a small s, and the other figures are left
  // out.
  EXPECT_EQ(empty_duration.str(), L"steps = 0");
  duration.steps = 2;
  duration.minimum = 20;
  duration.maximum = 30;
  duration.average = 25;
  // 50 / 120 is 0.41666..., printed as 0.416667 with the stream's default precision of six digits.
  duration.ratio = 50.0 / 120;
  duration.max_time_point = at;
  std::wostringstream duration_text;
  duration.Print(duration_text);
  EXPECT_EQ(duration_text.str(), L"Steps = 2 max=30" + AtLocalTime(at) + L" avg=25 min=20 ratio=0.416667");
  duration.max_time_point = 9'999'999;  // within the first second: no time
  std::wostringstream no_time;
  duration.Print(no_time);
  EXPECT_EQ(no_time.str(), L"Steps = 2 max=30 avg=25 min=20 ratio=0.416667");

  metrics::ValueStatData value;
  std::wostringstream empty_value;
  value.Print(empty_value);
  EXPECT_EQ(empty_value.str(), L": steps=0");
  value.steps = 3;
  value.minimum = 2;
  value.maximum = 8;
  value.average = 5;
  value.max_time_point = at;
  // Two decimals apply to the maximum, average and minimum, so 8 prints as 8.00. Print sets this
  // on the stream itself and does not restore it, which the last check shows.
  value.print_precision = 2;
  std::wostringstream value_text;
  value.Print(value_text);
  EXPECT_EQ(value_text.str(), L" steps=3 max=8.00" + AtLocalTime(at) + L" avg=5.00 min=2.00");
  value_text << 1.5;  // the stream keeps fixed notation and the precision
  EXPECT_EQ(value_text.str().substr(value_text.str().size() - 4), L"1.50");
}

// Four threads update metrics of every kind, register new label sets and reset, while another
// collects and writes JSON. Run under the thread sanitizer, this shows the collection sees no
// torn state; here it also checks that no update is lost.
TEST(MetricsConcurrency, CollectRacesUpdates) {
  Registry registry;
  auto& counters = registry.Add<metrics::Counter>("events_total", "Events");
  auto& gauges = registry.Add<metrics::Gauge>("level", "Level");
  auto& durations = registry.Add<metrics::DurationStat>("cycle_time", "Cycle");
  auto& values = registry.Add<metrics::ValueStat>("fill", "Fill");
  auto& infos = registry.Add<metrics::Info>("state", "State");
  // Registered once before the threads start. Add resets a metric it finds, so calling it for this
  // label set inside a thread would wipe counts that others had already made.
  metrics::Counter& shared = counters.Add({{"thread", "all"}});

  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<bool> done{false};
  std::atomic<int> collections{0};
  std::thread collector([&] {
    while (!done.load()) {
      const std::vector<MetricFamily> families = registry.Collect();
      (void)ToText(families);
      for (const MetricFamily& family : families) {
        for (const ClientMetric& metric : family.metrics) {
          // A statistic caught without steps is collected as a Counter, so this pointer is null
          // for it and the check is skipped. For the rest, a minimum above the maximum would mean
          // the figures were read halfway through an update.
          if (const auto* d = std::get_if<ClientMetric::DurationStat>(&metric.value)) {
            EXPECT_LE(d->minimum, d->maximum);
          }
        }
      }
      // Counted after a whole pass. The wait further down asks for two more counts because the
      // first may belong to a pass that began before the last update.
      collections.fetch_add(1);
    }
  });
  std::vector<std::thread> updaters;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop goes on changing t while the thread
    // runs.
    updaters.emplace_back([&, t] {
      const Labels own{{"thread", std::to_string(t)}};
      metrics::Gauge& gauge = gauges.Add(own);
      metrics::DurationStat& duration = durations.Add(own);
      metrics::ValueStat& value = values.Add(own);
      metrics::Info& info = infos.Add(own);
      for (int i = 1; i <= kRounds; ++i) {
        shared.Increment();
        gauge.Set(i);
        duration.Stop(i * 10);
        value.Add(i);
        info.Set("round " + std::to_string(i));
        if (i % 100 == 0) {
          // Reached at rounds 100, 200 up to 2000, so each thread adds 20 new label sets while the
          // collector walks the family, and the two lines below reset statistics under it.
          counters.Add({{"thread", std::to_string(t)}, {"round", std::to_string(i)}}).Increment();
          (void)duration.GetData(true);
          value.Reset();
        }
      }
    });
  }
  for (std::thread& updater : updaters) updater.join();
  // Let at least one collection run after the updates, whatever the scheduling.
  const int seen = collections.load();
  while (collections.load() < seen + 2) std::this_thread::yield();
  done.store(true);
  collector.join();
  EXPECT_EQ(shared.Value(), kThreads * kRounds);
  const auto families = registry.Collect({});
  ASSERT_EQ(families.size(), 5u);
  // The shared counter plus 4 threads times 20 sets makes 81 metrics.
  EXPECT_EQ(families[0].metrics.size(), 1u + kThreads * (kRounds / 100));
}

// Lookups of known label sets run without the family's mutex while other threads add sets and
// the table grows under them: every thread must see one metric per label set.
TEST(MetricsConcurrency, LookupsRaceRegistrationsAndGrowth) {
  Registry registry;
  auto& family = registry.Add<metrics::Counter>("hits_total", "Hits");
  constexpr int kThreads = 4;
  constexpr int kSets = 300;
  // Sized in full before the threads start, so no vector reallocates under them. Each thread
  // writes just its own row, and rows are compared after the joins, so no lock is needed.
  std::vector<std::vector<metrics::Counter*>> seen(kThreads, std::vector<metrics::Counter*>(kSets));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSets; ++i) {
        // Threads walk the sets from different ends, so registrations and lookups interleave.
        const int set = t % 2 == 0 ? i : kSets - 1 - i;
        metrics::Counter& counter = family.GetOrAdd({{"set", std::to_string(set)}, {"kind", "hit"}});
        counter.Increment();
        seen[t][set] = &counter;
        // Looks up again every seventh set this thread has already visited. At i = 10 that is j =
        // 0 and 7, which are sets 0 and 7 for an even thread and 299 and 292 for an odd one. The
        // labels are given in the opposite order, which must not matter.
        for (int j = 0; j <= i; j += 7) {
          const int known = t % 2 == 0 ? j : kSets - 1 - j;
          EXPECT_EQ(&family.GetOrAdd({{"kind", "hit"}, {"set", std::to_string(known)}}), seen[t][known]);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int set = 0; set < kSets; ++set) {
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][set], seen[0][set]) << set;
    // Each thread increments each set once, so the value is 4. Two metrics registered for one set
    // would split the count and also differ in address.
    EXPECT_EQ(seen[0][set]->Value(), kThreads);
  }
  const auto families = registry.Collect();
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].metrics.size(), static_cast<size_t>(kSets));
}

}  // namespace
