/*
 * Checks how a running brain turns clock time into second, minute and hour events and what a
 * minute adds to the statistics. A ManualClock stands in for real time, so ticks come only when a
 * test advances it. Handlers on the brain thread write each event as text into TimeEvents, and the
 * test waits for a total before it goes on. The clock may be moved only once the ticker has armed
 * its next wait, known from its deadline or from events already seen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "brain/base_brain.h"
#include "brain_test_support.h"
#include "foundation/json/json_value.h"
#include "foundation/process_stats/statistic_collector.h"
#include "foundation/time/clock.h"

namespace {

using namespace std::chrono_literals;
using foundation::ManualClock;

constexpr int64_t kMs = 10'000;  // 100-ns ticks
constexpr int64_t kSecond = 1000 * kMs;

// 2024-01-01 hh:mm:ss.mmm UTC in 100-ns ticks.
int64_t WallAt(int hour, int minute, int second, int millisecond) {
  // For example, WallAt(12, 0, 59, 995) lies 43,259 seconds and 995 ms after midnight.
  return ManualClock::kDefaultWallTime100ns + ((hour * 60 + minute) * 60 + second) * kSecond + millisecond * kMs;
}

// The time events the brain thread handled, as texts.
class TimeEvents {
 public:
  void Add(std::string text) {
    std::lock_guard<std::mutex> lock(_mutex);
    _texts.push_back(std::move(text));
    _changed.notify_all();
  }
  // Counts all texts since the fixture began, not just new ones, so events that arrived before the
  // call are included. Returns false after 10 seconds of real time.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, 10s, [&] { return _texts.size() >= count; });
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _texts;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<std::string> _texts;
};

class BrainTickerTest : public brain_test::BrainFixture {
 protected:
  // Each cast holds because the subscription uses the kId of the very type it casts to. The
  // handlers capture the fixture and run on the brain thread.
  void SubscribeTimeEvents(Core::BaseBrain& brain) {
    brain.Subscribe(Sync::NewSecondEvent::kId, [this](const Sync::Event& event) {
      const auto& e = static_cast<const Sync::NewSecondEvent&>(event);
      _events.Add("second " + std::to_string(e.minute) + ":" + std::to_string(e.second));
    });
    brain.Subscribe(Sync::NewMinuteEvent::kId, [this](const Sync::Event& event) {
      _events.Add("minute " + std::to_string(static_cast<const Sync::NewMinuteEvent&>(event).minute));
    });
    brain.Subscribe(Sync::NewHourEvent::kId, [this](const Sync::Event& event) {
      _events.Add("hour " + std::to_string(static_cast<const Sync::NewHourEvent&>(event).hour));
    });
  }

  // Waits (in real time) until some waiter of the manual clock is due exactly at `deadline`.
  bool WaitForDeadline(uint64_t deadline) { return _clock.WaitForDeadline(deadline, 2000ms); }

  // Starts 5 ms before 12:01:00. _scope is built from _clock, so the clock must be declared first;
  // it is then also destroyed last.
  ManualClock _clock{WallAt(12, 0, 59, 995)};
  foundation::ScopedClock _scope{_clock};
  TimeEvents _events;
};

TEST_F(BrainTickerTest, EventsFollowTheWallClockFieldsAndMinutesPublishCoreStatistics) {
  Core::BaseBrain brain(Params());
  ASSERT_TRUE(brain.Init().IsOk());
  SubscribeTimeEvents(brain);
  // Deadlines are compared in performance counter ticks of 100 ns, so start + 10 * kMs lies 10 ms
  // ahead.
  const uint64_t start = _clock.PerfCounter();
  ASSERT_TRUE(brain.Start().IsOk());
  // The first tick only records the fields; with 5 ms left to the second it re-arms for 10.
  brain.DoVoidFuncSync([] {});
  // The empty synchronous call went through the brain thread, so an event queued before it would
  // be recorded by now.
  EXPECT_TRUE(_events.Texts().empty());
  ASSERT_TRUE(WaitForDeadline(start + 10 * kMs));

  // Nine milliseconds fall short of the 10 ms deadline and the tenth meets it. Second and minute
  // have changed by then but the hour has not, hence two events.
  _clock.AdvanceMs(9);
  _clock.AdvanceMs(1);  // 12:01:00.005
  ASSERT_TRUE(_events.WaitFor(2));
  EXPECT_EQ(_events.Texts(), (std::vector<std::string>{"second 1:0", "minute 1"}));

  // Each tick re-arms before it posts. Step the wall clock between ticks so that they fall on
  // 12:59:59.007 and then 13:00:00.002.
  _clock.SetWallTime100ns(WallAt(12, 59, 58, 12));
  // The tick at .005 armed a wait of 995 ms to the next full second. Setting the wall clock does
  // not shift that wait, so 12:59:58.012 plus 995 ms gives 12:59:59.007.
  _clock.AdvanceMs(995);
  ASSERT_TRUE(_events.WaitFor(4));
  _clock.SetWallTime100ns(WallAt(12, 59, 59, 9));
  _clock.AdvanceMs(993);
  // Three more texts make seven, as second, minute and hour all change at 13:00:00.
  ASSERT_TRUE(_events.WaitFor(7));
  EXPECT_EQ(_events.Texts(), (std::vector<std::string>{"second 1:0", "minute 1", "second 59:59", "minute 59",
                                                       "second 0:0", "minute 0", "hour 13"}));

  JSON::Value tree;
  // The tree is copied on the brain thread, so it is not read while a handler there updates the
  // statistics.
  brain.DoVoidFuncSync([&] { tree = brain.GetStatistics()->Tree(); });
  struct Item {
    const wchar_t* path;
    const wchar_t* caption;
  } items[] = {
      {L"Core/CPU/min", L"Минимальная (%)"},
      {L"Core/CPU/avg", L"Средняя (%)"},
      {L"Core/CPU/max", L"Максимальная (%)"},
      {L"Core/Memory/shared", L"Разделяемая (kB)"},
      {L"Core/Memory/private", L"Приватная (kB)"},
      {L"Core/Memory/total", L"Общая (kB)"},
      {L"Core/EventProcessingTime/steps", L"Количество событий"},
      {L"Core/EventProcessingTime/max", L"Максимальная длительность обработки события (мс)"},
      {L"Core/EventProcessingTime/avg", L"Средняя длительность обработки события (мс)"},
      {L"Core/EventProcessingTime/min", L"Минимальная длительность обработки события (мс)"},
      {L"Core/EventProcessingTime/ratio", L"Загрузка (%)"},
  };
  for (const Item& item : items) {
    const JSON::Value& node = tree.ItemByPath(item.path, L'/');
    EXPECT_EQ(node.GetWStringOr(L"name", L""), item.caption) << WideToUtf8(item.path);
    EXPECT_TRUE(node.GetOptionalUInt64(L"val").has_value()) << WideToUtf8(item.path);
  }
  EXPECT_EQ(tree.ItemByPath(L"Core", L'/').GetWStringOr(L"name", L""), L"Общая статистика");
  EXPECT_EQ(tree.ItemByPath(L"RtpMixer/WaitTime/max", L'/').GetWStringOr(L"name", L""),
            L"Максимальная длительность ожидания (мкс)");
  // The node exists with its caption but has no value, since nothing in this test feeds it.
  EXPECT_FALSE(tree.ItemByPath(L"RtpMixer/WaitTime/max", L'/').GetOptionalUInt64(L"val").has_value());
  // Events were counted between the two minute events.
  EXPECT_GT(tree.ItemByPath(L"Core/EventProcessingTime/steps", L'/').GetUInt64Or(L"val", 0), 0u);
  EXPECT_TRUE(HasLineContaining(L"STATISTICS: BrainEvents (ms): steps="));
  EXPECT_TRUE(HasLineContaining(L"STATISTICS: Memory: total = "));
  EXPECT_TRUE(HasLineContaining(L"STATISTICS: PID "));

  brain.Stop();
  // A stopped brain's ticker never fires again.
  _clock.AdvanceMs(5000);
  brain.Deinit();
  EXPECT_EQ(_events.Texts().size(), 7u);
}

TEST_F(BrainTickerTest, NoSecondEventsPostsNothing) {
  Core::BrainInitParams params = Params();
  // Switches off only the posting; the deadline check below shows that the ticker still arms its
  // first wait.
  params.NoSecondEvents = true;
  Core::BaseBrain brain(params);
  ASSERT_TRUE(brain.Init().IsOk());
  SubscribeTimeEvents(brain);
  const uint64_t start = _clock.PerfCounter();
  ASSERT_TRUE(brain.Start().IsOk());
  ASSERT_TRUE(WaitForDeadline(start + 10 * kMs));
  // The ticker goes on through seconds, minutes and an hour without posting.
  for (int step = 0; step < 3; ++step) _clock.AdvanceMs(3600 * 1000);
  brain.DoVoidFuncSync([] {});
  brain.Stop();
  brain.Deinit();
  // Read after Stop, which first handles what is queued, so a late event would show up here.
  EXPECT_TRUE(_events.Texts().empty());
}

}  // namespace
