/*
 * Runs the usage counter manager against a real debug log and checks both the counts and the exact
 * lines it writes. A counted class owns a value and an index; registering hands the manager their
 * addresses, and later calls name the counter by index alone. A background thread of the manager
 * writes statistics each minute on the manual clock, so tests wait for it to be idle before they
 * move the clock and before they read its lines. The log must exist before the manager, and stream
 * states set in between decide what is counted.
 */
#include "foundation/usage_counters/usage_counter_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log/c_debug_log.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

namespace {

// Collects the manager's own lines ("<>" and "STATISTICS:" lines) from a real debug log.
class LineCollector : public IDebugLogEntrySniffer {
 public:
  // With a synchronous log this runs on whichever thread writes the entry, the test's or the
  // statistics thread, hence the mutex. Other entries are dropped so that tests can compare whole
  // lists.
  void OnEntry(const LogEntry& entry) override {
    std::string text = WideToUtf8(entry.text);
    if (text.rfind("<>", 0) != 0 && text.rfind("STATISTICS:", 0) != 0) return;
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.push_back(text);
  }

  // Returns a copy made under the lock, so the caller can look through it while entries still
  // arrive.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines;
  }

 private:
  std::mutex _mutex;
  std::vector<std::string> _lines;
};

// A counted class's statics.
struct Counter {
  // Starts at a value registration would not leave: 0 afterwards means the manager took the
  // counter over, -7 means it was not touched.
  std::atomic<int32_t> value{-7};
  // An index of 0 means not registered yet; the manager hands out indexes from 1.
  std::atomic<uint64_t> index{0};
};

class UsageCounterTest : public ::testing::Test {
 protected:
  // Makes the log but no manager, so that a test can switch streams off first.
  void SetUp() override {
    DebugLogSettings settings;
    settings.logName = L"usage_counter_test";
    settings.WriteToDisk = false;
    settings.synchronous = true;  // lines reach the collector on the writing thread
    _log = CDebugLog::CreateWithSettings(settings, _appFolder.WPath().c_str());
    _log->AddEntrySniffer(&_collector);
  }

  // The manager goes first because its thread may still write to the log. The log goes next, while
  // the collector it was given by address is still alive.
  void TearDown() override {
    _manager.reset();
    _log.reset();
  }

  // When a manager already exists, the new one is built before the assignment destroys the old
  // one, so the two overlap for a moment.
  void MakeManager() { _manager = std::make_unique<cmn::UsageCounterManager>(_log); }

  // Waits (in real time) until the statistics thread is idle again: waiting on the manual clock
  // with a deadline still ahead, so it has handled every advance made so far.
  bool WaitUntilIdle() {
    // A deadline at or before the current time means the thread has still to wake and do its work;
    // no deadline means it is not waiting yet. Both count as busy.
    return test_support::WaitFor(
        [this] {
          const uint64_t next = _clock.NextDeadline();
          return next != foundation::kNoDeadline && next > _clock.PerfCounter();
        },
        std::chrono::seconds(10));
  }

  foundation::ManualClock _clock;
  foundation::ScopedClock _scopedClock{_clock};
  LineCollector _collector;
  test_support::TempFolder _appFolder{"usage_counter_test"};
  std::shared_ptr<CDebugLog> _log;
  std::unique_ptr<cmn::UsageCounterManager> _manager;
};

TEST_F(UsageCounterTest, RegisterCreatesThenReportsDuplicatesAndStaleIndexes) {
  MakeManager();
  Counter audio;
  _manager->RegisterCounter("AudioBuffer", &audio.value, &audio.index);
  EXPECT_EQ(audio.index.load(), 1u);
  EXPECT_EQ(audio.value.load(), 0);
  _manager->IncrementCounter(audio.index);
  _manager->IncrementCounter(audio.index);

  Counter other;  // a second class with the same counter name
  _manager->RegisterCounter("AudioBuffer", &other.value, &other.index);
  // The second class gets the index of the first, so its increments would go to audio.value, the
  // address the manager holds for that name.
  EXPECT_EQ(other.index.load(), 1u);
  EXPECT_EQ(other.value.load(), -7);  // not the counted value: left untouched

  _manager->RegisterCounter("AudioBuffer", &audio.value, &audio.index);  // already registered
  EXPECT_EQ(audio.index.load(), 1u);

  Counter video;
  _manager->RegisterCounter("VideoBuffer", &video.value, &video.index);
  Counter stale;
  // Index 1 belongs to "AudioBuffer", so the name does not match; the manager reports it and gives
  // "MediaFile" the next free index, 3.
  stale.index = 1;  // an index that names another counter
  _manager->RegisterCounter("MediaFile", &stale.value, &stale.index);
  EXPECT_EQ(stale.index.load(), 3u);

  EXPECT_EQ(_collector.Lines(),
            (std::vector<std::string>{
                "<> RegisterCounter: Create usage counter \"AudioBuffer\" [1] = 0",
                "<> RegisterCounter: Duplicate usage counter \"AudioBuffer\" [1] = 2",
                "<> RegisterCounter: Usage counter exists \"AudioBuffer\" [1] = 2",
                "<> RegisterCounter: Create usage counter \"VideoBuffer\" [2] = 0",
                "<> RegisterCounter: Invalid usage counter index or name mismatch \"MediaFile\" "
                "[1]; reassign",
                "<> RegisterCounter: Create usage counter \"MediaFile\" [3] = 0",
            }));
}

TEST_F(UsageCounterTest, IncrementAndDecrementCheckTheIndex) {
  MakeManager();
  Counter counters[3];
  const char* names[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    _manager->RegisterCounter(names[i], &counters[i].value, &counters[i].index);
  }
  // Indexes start at 1, so index 2 is counter "B" at counters[1], and index 3 is "C".
  _manager->IncrementCounter(2);
  _manager->IncrementCounter(2);
  _manager->DecrementCounter(3);
  EXPECT_EQ(counters[0].value.load(), 0);
  EXPECT_EQ(counters[1].value.load(), 2);
  EXPECT_EQ(counters[2].value.load(), -1);

  size_t before = _collector.Lines().size();
  _manager->IncrementCounter(0);  // not registered, or switched off: silent
  _manager->IncrementCounter(cmn::kUsageCounterOff);
  _manager->DecrementCounter(cmn::kUsageCounterOff);
  // Three counters exist, so 5 and 4 are out of range. The messages give the index counted from 0,
  // [4] and [3], whereas the registration lines count from 1.
  _manager->IncrementCounter(5);
  _manager->DecrementCounter(4);
  std::vector<std::string> lines = _collector.Lines();
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before],
            "<> IncrementCounter: Invalid usage counter index [4]; increment ignored");
  EXPECT_EQ(lines[before + 1],
            "<> DecrementCounter: Invalid usage counter index [3]; decrement ignored");
}

TEST_F(UsageCounterTest, StreamsSwitchCountingOff) {
  // Each counter has a stream named "counter." and its name, which is looked at when the counter
  // is registered. A counter switched off gets no line and uses up no index: "VideoBuffer" still
  // becomes 1.
  _log->SetLogStreamState(L"counter.AudioBuffer", false);
  MakeManager();
  Counter audio;
  Counter video;
  _manager->RegisterCounter("AudioBuffer", &audio.value, &audio.index);
  _manager->RegisterCounter("VideoBuffer", &video.value, &video.index);
  EXPECT_EQ(audio.index.load(), cmn::kUsageCounterOff);
  EXPECT_EQ(video.index.load(), 1u);
  _manager->IncrementCounter(audio.index);
  EXPECT_EQ(audio.value.load(), -7);

  // This stream covers all counters: with it off, a new one is switched off whatever its own
  // stream says.
  _log->SetLogStreamState(L"UsageCounters-Stat", false);
  Counter media;
  _manager->RegisterCounter("MediaFile", &media.value, &media.index);
  EXPECT_EQ(media.index.load(), cmn::kUsageCounterOff);
  EXPECT_EQ(_collector.Lines(),
            (std::vector<std::string>{
                "<> RegisterCounter: Create usage counter \"VideoBuffer\" [1] = 0"}));
}

TEST_F(UsageCounterTest, MinuteStatisticsListNonZeroCounters) {
  MakeManager();
  Counter a, b, c;
  _manager->RegisterCounter("A", &a.value, &a.index);
  _manager->RegisterCounter("B", &b.value, &b.index);
  _manager->RegisterCounter("C", &c.value, &c.index);
  size_t registered = _collector.Lines().size();

  // A minute in which every counter is 0 writes nothing.
  ASSERT_TRUE(WaitUntilIdle());
  _clock.AdvanceMs(60'000);
  ASSERT_TRUE(WaitUntilIdle());

  // Leaves A at 1, B at 0 and C at -1. B is left out of the statistics, while a negative count is
  // listed like a positive one.
  _manager->IncrementCounter(a.index);
  _manager->DecrementCounter(c.index);
  ASSERT_TRUE(WaitUntilIdle());
  _clock.AdvanceMs(60'000);
  ASSERT_TRUE(WaitUntilIdle());
  // Seconds within the same minute write nothing more.
  for (int i = 0; i < 5; ++i) {
    // Steps one second at a time and lets the thread settle before each, so that every wake-up is
    // handled by itself and any extra line would show.
    ASSERT_TRUE(WaitUntilIdle());
    _clock.AdvanceMs(1'000);
  }
  ASSERT_TRUE(WaitUntilIdle());

  std::vector<std::string> lines = _collector.Lines();
  // Drops the lines from registration, leaving what the statistics thread wrote.
  lines.erase(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(registered));
  EXPECT_EQ(lines, (std::vector<std::string>{"<> Usage counter statistics <> ",
                                             "STATISTICS: <> -- counter \"A\" = 1",
                                             "STATISTICS: <> -- counter \"C\" = -1"}));
  EXPECT_TRUE(_manager->IsStatisticsRunning());
}

TEST_F(UsageCounterTest, StatisticsStreamOffEndsTheThreadWithoutOutput) {
  MakeManager();
  Counter a;
  _manager->RegisterCounter("A", &a.value, &a.index);
  _manager->IncrementCounter(a.index);
  // Switched off after registration, so the counter keeps its valid index and goes on counting.
  _log->SetLogStreamState(L"UsageCounters-Stat", false);
  size_t registered = _collector.Lines().size();

  ASSERT_TRUE(WaitUntilIdle());
  _clock.AdvanceMs(60'000);
  // WaitUntilIdle cannot serve here: a thread that has ended leaves no deadline on the clock to
  // wait for.
  EXPECT_TRUE(test_support::WaitFor([this] { return !_manager->IsStatisticsRunning(); }, std::chrono::seconds(10)));
  EXPECT_EQ(_collector.Lines().size(), registered);
  // Counting goes on; only the statistics output has stopped.
  _manager->IncrementCounter(a.index);
  EXPECT_EQ(a.value.load(), 2);
}

TEST_F(UsageCounterTest, ManagerDestroyedAtOnceStopsItsThread) {
  // Each manager is destroyed as soon as the next is built, when its thread may hardly have
  // started. A stop request that the thread could miss would show as a hang.
  for (int i = 0; i < 20; ++i) MakeManager();
  _manager.reset();
}

}  // namespace
