// The ingest brain on a temporary storage folder: the configuration it creates, keeps or
// stamps (and how often it stores it), an Init that fails, and the minute's metrics on a
// manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "ingest/app/ingest_application.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/brain/running_version.h"
#include "storage/operation_info.h"
#include "support/counting_debug_log.h"
#include "support/temp_folder.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using QorIngest::IngestBrain;

// Gives each test a storage folder of its own and two kinds of evidence: the changes of the
// configuration key that the storage announces, and the lines the counting log keeps. A test may
// first put a configuration file into the folder; it then builds a brain on it and subscribes
// before Init, since a later subscription would miss the store that Init makes. The brains are
// locals of the tests, so they are gone before the fixture members that their callbacks write to.
class IngestBrainTest : public ::testing::Test {
 protected:
  Core::BrainInitParams Params() const { return IngestApplication::MakeBrainInitParams(Utf8ToWide(_folder.string())); }

  // The value goes into the entry unchecked and unquoted, so a text that is cut short, such as
  // {"Id": , makes the whole file unreadable as JSON.
  void WriteConfigFile(const std::string& valueJson) {
    stdfs::create_directories(_folder / "storage");
    std::ofstream out(_folder / "storage" / "IngestConfig-IngestConfig.json", std::ios::binary | std::ios::trunc);
    out << R"({"key":"IngestConfig","type":"IngestConfig","value":)" << valueJson << "}";
  }

  // The operation texts of the changes of "IngestConfig" in the brain's storage.
  void RecordConfigChanges(IngestBrain& brain) {
    brain.GetKeyStorage()->Subscribe(L"IngestConfig", [this](const std::vector<Storage::NotifyStruct>& changes) {
      // One text is kept per change, so the size of _operations also tells how often the record
      // was stored; a change without a context counts as an empty text.
      for (const auto& change : changes) _operations.push_back(change.context ? change.context->operation : L"");
    });
  }

  std::vector<std::wstring> Lines() const {
    std::vector<std::wstring> texts;
    for (const auto& line : _log.Shared()->Lines()) texts.push_back(line.text);
    return texts;
  }

  test_support::TempFolder _temp{"ingest-brain"};
  // Initialised from _temp, so it has to stay declared after it: members are built in the order of
  // their declaration.
  const stdfs::path _folder = _temp.Path();
  ScopedCountingDebugLog _log;
  std::vector<std::wstring> _operations;
};

TEST_F(IngestBrainTest, EmptyStorageGetsOneNewConfigurationThatALaterStartKeeps) {
  const QorIngest::RunningVersion running = QorIngest::MakeRunningVersion();
  QorIngest::IngestConfig created;
  {
    IngestBrain brain(Params());
    RecordConfigChanges(brain);
    EXPECT_EQ(brain.GetConfig(), nullptr);
    ASSERT_TRUE(brain.Init().IsOk());
    EXPECT_EQ(_operations, std::vector<std::wstring>{L"CreateIngestConfigInfo"});
    ASSERT_NE(brain.GetConfig(), nullptr);
    // The storage and the brain share the new value.
    EXPECT_EQ(brain.ReadIngestConfig(), brain.GetConfig());
    // A copy, because the brain drops its configuration in Deinit and the second start is compared
    // with this record.
    created = brain.GetConfig()->GetRecord();
    EXPECT_EQ(created.Version.BuildVersion, running.BuildVersion);
    EXPECT_EQ(created.Version.BuildDate, running.BuildDate);
    EXPECT_EQ(brain.GetControllers().size(), 2u);
    EXPECT_EQ(brain.GetControllers().begin()->first, 1);
    brain.Deinit();
    EXPECT_EQ(brain.GetConfig(), nullptr);
  }
  // Cleared so that a store by the second start would show: it must leave no entry here.
  _operations.clear();
  IngestBrain brain(Params());
  RecordConfigChanges(brain);
  ASSERT_TRUE(brain.Init().IsOk());
  EXPECT_TRUE(_operations.empty());
  // Its own copy, equal to the stored record.
  EXPECT_NE(brain.ReadIngestConfig(), brain.GetConfig());
  EXPECT_EQ(brain.GetConfig()->GetRecord(), created);
  EXPECT_EQ(*brain.GetConfigData(), brain.ReadIngestConfig()->GetRecord());
  brain.Deinit();
}

TEST_F(IngestBrainTest, LegacyConfigurationKeepsItsFieldsAndIsStampedOnce) {
  WriteConfigFile(R"({"Id": "I-7", "IngestSampleRate": 44100, "NumIngestChannels": {"NumServerChannels": 2},
                      "PlaybackQueueSizeMs": 60})");
  IngestBrain brain(Params());
  RecordConfigChanges(brain);
  ASSERT_TRUE(brain.Init().IsOk());
  // The same operation text as for a newly made configuration: only the kept Id and counts below
  // show that the old record was converted and not replaced.
  EXPECT_EQ(_operations, std::vector<std::wstring>{L"CreateIngestConfigInfo"});
  const QorIngest::IngestConfig& config = brain.ReadIngestConfig()->GetRecord();
  EXPECT_EQ(config.Id, L"I-7");
  EXPECT_EQ(config.NumRtpChannels, 2u);
  EXPECT_EQ(config.CustomCaptureFormat.GetSampleFreq(), 44100u);
  EXPECT_EQ(config.PlaybackQueueSizeMs, 60u);
  EXPECT_EQ(config.Version.BuildVersion, QorIngest::MakeRunningVersion().BuildVersion);
  brain.Deinit();
}

TEST_F(IngestBrainTest, FailedInitCreatesNoControllersAndNoConfiguration) {
  WriteConfigFile(R"({"Id": )");
  IngestBrain brain(Params());
  ErrInfo result = brain.Init();
  EXPECT_EQ(result.GetErrorText(), L"CANNOT READ STORAGE - JSON FILE(S) CORRUPTED");
  result.MarkHandled();
  EXPECT_EQ(brain.GetConfig(), nullptr);
  EXPECT_TRUE(brain.GetControllers().empty());
  const auto lines = Lines();
  // Finding the first line proves that the log was capturing, so the missing second line means
  // that Init did not get that far.
  EXPECT_NE(std::find(lines.begin(), lines.end(), L"IngestBrain: Init begin"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), L"IngestBrain: Init OK"), lines.end());
}

TEST_F(IngestBrainTest, EachMinuteSendsTheMetricsAfterTheCoreMinuteStatistics) {
  // Units of 100 ns in a millisecond, the unit of both the wall time and the performance counter
  // used here.
  constexpr int64_t kMs = 10'000;
  const int64_t wallAt12 = foundation::ManualClock::kDefaultWallTime100ns + int64_t{12} * 3600 * 1000 * kMs;
  foundation::ManualClock clock(wallAt12 + (59 * 1000 + 995) * kMs);  // 12:00:59.995
  foundation::ScopedClock scope(clock);
  // The send lines of the server controller. It gets no links client: the links' own timers would
  // wait on this clock too.
  _log.Log().SetLoggingLevel(4);
  _log.Log().SetLogStreamState(L"IngestServerMessageController", true);
  IngestBrain brain(Params(), QorIngest::ServerLinksFactory{});
  ASSERT_TRUE(brain.Init().IsOk());
  std::mutex minutesLock;
  std::condition_variable minuteSeen;
  int minutes = 0;
  // Subscribed after the brain's own handlers: sees each minute once they have all run.
  brain.Subscribe(Sync::NewMinuteEvent::kId, [&](const Sync::Event&) {
    std::lock_guard<std::mutex> lock(minutesLock);
    ++minutes;
    minuteSeen.notify_all();
  });
  const uint64_t start = clock.PerfCounter();
  ASSERT_TRUE(brain.Start().IsOk());
  brain.DoVoidFuncSync([] {});

  // Generous real-time limits: the waits end as soon as the brain gets there.
  auto waitForMinutes = [&](int count) {
    std::unique_lock<std::mutex> lock(minutesLock);
    // The predicate makes a minute that came before the wait count too; after 60 real seconds
    // without it the result is false and the test fails.
    return minuteSeen.wait_for(lock, 60s, [&] { return minutes >= count; });
  };
  // The first tick re-arms 10 ms later, at 12:01:00.005; that one re-arms 995 ms later.
  ASSERT_TRUE(clock.WaitForDeadline(start + 10 * kMs, 60s));
  // Advancing only after the timer is armed keeps its deadline at start + 10 ms; 59.995 s plus 10
  // ms crosses into 12:01.
  clock.AdvanceMs(10);
  ASSERT_TRUE(waitForMinutes(1));
  ASSERT_TRUE(clock.WaitForDeadline(start + 1005 * kMs, 60s));
  // Moves only the wall time, so that the one tick due at 10 + 995 = 1005 ms lands at 12:02:00.005
  // and no full minute of ticks has to be played through.
  clock.SetWallTime100ns(wallAt12 + (60 + 59) * 1000 * kMs + 10 * kMs);  // 12:01:59.010
  clock.AdvanceMs(995);
  ASSERT_TRUE(waitForMinutes(2));
  brain.Stop();
  brain.Deinit();

  const std::wstring sent = L"IngestServerMessageController: failed to send msg \"metrics\" from server A";
  int sends = 0;
  bool coreStatisticsSeen = false;
  for (const std::wstring& line : Lines()) {
    if (line.find(L"STATISTICS: Memory: total = ") != std::wstring::npos) coreStatisticsSeen = true;
    if (line.find(sent) == 0) {
      EXPECT_TRUE(coreStatisticsSeen) << "metrics sent before the core minute statistics";
      // Reset after a send, so the second metrics need a statistics line of their own before them.
      coreStatisticsSeen = false;
      ++sends;
    }
  }
  EXPECT_EQ(sends, 2);
}

}  // namespace
