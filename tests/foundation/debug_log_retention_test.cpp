// The retention pass: by total size and by age, oldest first, the log's own files only, and the
// names and limits that must not make it delete the wrong files.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "debug_log_test_util.h"
#include "foundation/debug_log/c_debug_log.h"
#include "foundation/debug_log/log_retention.h"
#include "foundation/time/clock.h"
#include "support/wait_for.h"

using debug_log_test::ListNames;
using debug_log_test::TempFolder;

namespace {

// Runs retention passes over a temporary folder and compares the names that are left. The files
// are made on the spot with names dated relative to kNow, so their age and order come from the
// name and not from the file system. Most tests call the pass directly through Run, which is
// finished when it returns; the last one lets a CDebugLog start it and has to wait for the result.
constexpr uint64_t kMiB = 1024 * 1024;
// 86400 seconds of 10000000 ticks, each tick being 100 ns.
constexpr int64_t kTicksPerDay = 86400LL * 10000000LL;
// 2024-03-15 12:00:00 UTC: local noon or thereabouts in every time zone.
constexpr int64_t kNow = 1710504000LL * 10000000LL;

// "name-YYYY-MM-DD HH_MM_SS.mmm.log" for the local time of an instant.
std::string SegmentName(const std::string& name, int64_t ticks) {
  return name + "-" + debug_log_test::LogStampText(ticks, true) + ".log";
}

class DebugLogRetentionTest : public ::testing::Test {
 protected:
  // A file of the size, its blocks left unallocated.
  void MakeFile(const std::string& name, uint64_t size = 10) {
    const int fd = open(_folder.Sub(name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
  }
  // Sets only the folder and the name; a test adds the limits it is about.
  LogRetentionSettings Settings(const std::string& name = "app") {
    LogRetentionSettings settings;
    settings.folder = _folder.WPath();
    settings.name = Utf8ToWide(name);
    return settings;
  }
  // `openFile` stands for the file a log is writing; left empty, the pass is told that none is
  // open. The local `open` hides the POSIX function used in MakeFile.
  void Run(const LogRetentionSettings& settings, const std::string& openFile = std::string()) {
    const std::wstring open = openFile.empty() ? std::wstring() : Utf8ToWide(_folder.Sub(openFile));
    RunRetentionPass(
        settings, kNow, [] { return false; }, [] { return true; }, [open] { return open; });
  }

  TempFolder _folder;
};

TEST_F(DebugLogRetentionTest, SizePassDeletesOldestUntilUnderTheLimit) {
  // The names lie 1000 seconds apart, oldest first, so names[0] is the first to go.
  const std::string names[] = {SegmentName("app", kNow - 4000 * 10000000LL), SegmentName("app", kNow - 3000 * 10000000LL),
                               SegmentName("app", kNow - 2000 * 10000000LL), SegmentName("app", kNow - 1000 * 10000000LL)};
  MakeFile(names[0], 12 * kMiB);
  MakeFile(names[1], 12 * kMiB);
  MakeFile(names[2], 12 * kMiB);
  MakeFile(names[3], 1 * kMiB);
  MakeFile("other.txt", 100 * kMiB);  // not the log's: the filter leaves it alone
  LogRetentionSettings settings = Settings();
  // This is 30 MiB. The log's files add up to 12 + 12 + 12 + 1 = 37, and deleting names[0] brings
  // them to 25, so the pass stops there. The 100 MiB of other.txt are not counted, or more files
  // would go.
  settings.totalBytesLimit = 31457280;
  Run(settings);
  EXPECT_EQ(ListNames(_folder.String()), (std::vector<std::string>{names[1], names[2], names[3], "other.txt"}));

  // The newest file stays however large it is.
  settings.totalBytesLimit = 1;
  Run(settings);
  EXPECT_EQ(ListNames(_folder.String()), (std::vector<std::string>{names[3], "other.txt"}));
}

TEST_F(DebugLogRetentionTest, AgePassDeletesOldFilesUpToTheFirstYoungOne) {
  const std::string d40 = SegmentName("app", kNow - 40 * kTicksPerDay);
  const std::string d31 = SegmentName("app", kNow - 31 * kTicksPerDay);
  const std::string d29 = SegmentName("app", kNow - 29 * kTicksPerDay);
  const std::string d1 = SegmentName("app", kNow - 1 * kTicksPerDay);
  // With a limit of 30 days, the files of 40 and 31 days go; the one of 29 days ends the pass.
  for (const std::string& name : {d40, d31, d29, d1}) MakeFile(name);
  LogRetentionSettings settings = Settings();
  settings.maxDaysKeepAlive = 30;
  Run(settings);
  EXPECT_EQ(ListNames(_folder.String()), (std::vector<std::string>{d29, d1}));
}

TEST_F(DebugLogRetentionTest, WithoutTheFilterAForeignNameStopsTheAgePass) {
  const std::string d40 = SegmentName("app", kNow - 40 * kTicksPerDay);
  const std::string d35 = SegmentName("app", kNow - 35 * kTicksPerDay);
  // Sorts ahead of the "app-" names and holds no date, so the pass ends on it before it gets to
  // the two files that are over 30 days old.
  MakeFile("aaa.txt");
  MakeFile(d40);
  MakeFile(d35);
  LogRetentionSettings settings = Settings();
  settings.useFilesFilter = false;
  settings.maxDaysKeepAlive = 30;
  Run(settings);
  EXPECT_EQ(ListNames(_folder.String()).size(), 3u);
}

TEST_F(DebugLogRetentionTest, NamesHoldingPatternCharactersMatchOnlyThemselves) {
  const std::string own1 = SegmentName("a(b+", kNow - 50 * kTicksPerDay);
  const std::string own2 = SegmentName("a(b+", kNow - 40 * kTicksPerDay);
  const std::string own3 = SegmentName("a(b+", kNow);
  // Both foreign names are older than the limit, so a pattern that matched them would get them
  // deleted: "ab" if the parenthesis were not taken literally, "a(bbb" if the plus meant a
  // repeated b.
  const std::string foreign = SegmentName("ab", kNow - 60 * kTicksPerDay);
  const std::string foreign2 = SegmentName("a(bbb", kNow - 60 * kTicksPerDay);
  for (const std::string& name : {own1, own2, own3, foreign, foreign2}) MakeFile(name);
  LogRetentionSettings settings = Settings("a(b+");
  settings.maxDaysKeepAlive = 30;
  // The unclosed parenthesis in the name would make std::regex throw if it were not escaped.
  ASSERT_NO_THROW(Run(settings));
  EXPECT_EQ(ListNames(_folder.String()), (std::vector<std::string>{own3, foreign2, foreign}));
  // In "a.b-2024-03-15 12_00_00.000.log" the first group takes "-2024", "-03" and "-15", the
  // second "12_" and "00_", and the rest is "00.000.log".
  EXPECT_EQ(MakeRetentionPattern(L"a.b"), L"^a\\.b(-[0-9]+)+ ([0-9]{2}_)+[0-9]{2}\\.[0-9]{3}\\.log$");
}

TEST_F(DebugLogRetentionTest, DateBefore1970EndsTheAgePassQuietly) {
  // Fits the log's name pattern and sorts first. The pass ends at it without an exception, so the
  // file of 40 days behind it stays as well.
  const std::string old = "app-1969-12-31 10_00_00.000.log";
  const std::string d40 = SegmentName("app", kNow - 40 * kTicksPerDay);
  MakeFile(old);
  MakeFile(d40);
  MakeFile(SegmentName("app", kNow));
  LogRetentionSettings settings = Settings();
  settings.maxDaysKeepAlive = 30;
  ASSERT_NO_THROW(Run(settings));
  EXPECT_EQ(ListNames(_folder.String()).size(), 3u);
}

TEST_F(DebugLogRetentionTest, KeepingMoreDaysThanSince1970KeepsEverything) {
  MakeFile("app-1970-01-02 00_00_00.000.log");
  MakeFile(SegmentName("app", kNow));
  LogRetentionSettings settings = Settings();
  // Fits in 32 bits, but 4000000000 days in ticks of 100 ns are about 3.5e21, beyond the 9.2e18 an
  // int64_t can hold.
  settings.maxDaysKeepAlive = 4000000000u;
  Run(settings);
  EXPECT_EQ(ListNames(_folder.String()).size(), 2u);
}

TEST_F(DebugLogRetentionTest, TheOpenFileIsNeverDeleted) {
  const std::string d50 = SegmentName("app", kNow - 50 * kTicksPerDay);
  const std::string d40 = SegmentName("app", kNow - 40 * kTicksPerDay);
  const std::string d0 = SegmentName("app", kNow);
  MakeFile(d50, 5 * kMiB);
  MakeFile(d40, 5 * kMiB);
  MakeFile(d0, 5 * kMiB);
  LogRetentionSettings settings = Settings();
  // Three files of 5 MiB make 15 against 6. The open d50 is passed over and d40 goes; 10 MiB
  // remain, still over the limit, but d0 is the newest and stays. By age d50 would be due too, and
  // is spared again.
  settings.totalBytesLimit = 6 * kMiB;
  settings.maxDaysKeepAlive = 30;
  Run(settings, d50);  // say the clock went back and the oldest name is the one being written
  EXPECT_EQ(ListNames(_folder.String()), (std::vector<std::string>{d50, d0}));
}

TEST_F(DebugLogRetentionTest, LogRunsAPassWhenItStarts) {
  // Must be in place before the log is created, since the new file is named after this clock and
  // its age limit is measured from it.
  foundation::ManualClock clock(kNow);
  foundation::ScopedClock scope(clock);
  const std::string old1 = SegmentName("live", kNow - 45 * kTicksPerDay);
  const std::string old2 = SegmentName("live", kNow - 44 * kTicksPerDay);
  MakeFile(old1);
  MakeFile(old2);
  DebugLogSettings settings;
  settings.logFolder = _folder.WPath();
  settings.logName = L"live";
  settings.MaxDaysKeepAlive = 30;
  {
    auto log = CDebugLog::CreateWithSettings(settings, _folder.WPath().c_str());
    // The pass need not be over when CreateWithSettings returns, so the folder is polled. A
    // timeout is not checked here; the comparison after the log is gone would show it.
    test_support::WaitFor([&] { return ListNames(_folder.String()).size() == 1; }, std::chrono::seconds(10));
  }
  EXPECT_EQ(ListNames(_folder.String()), std::vector<std::string>{SegmentName("live", kNow)});
}

}  // namespace
