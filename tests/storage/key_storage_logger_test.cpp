// The operation log: one line per operation once its first change is a second old (on the
// manual clock), its text, the order of lines due together, and its life with the storage.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log/c_debug_log.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "foundation/time/unpacked_value.h"
#include "storage/key_storage.h"
#include "storage/key_storage_logger.h"
#include "support/temp_folder.h"
#include "support/test_records.h"

namespace storage_test {
namespace {

using namespace std::chrono_literals;

// Keeps the operation lines (CR LF dropped) that the log hands to its sniffer.
class LineSniffer final : public IDebugLogSniffer {
 public:
  void OnLine(const std::wstring& line) override {
    std::lock_guard<std::mutex> lock(_mutex);
    std::wstring text = line.substr(0, line.find(L"\r\n"));
    if (text.find(L" @ ") == std::wstring::npos) return;
    _lines.push_back(text);
    _changed.notify_all();
  }
  std::vector<std::wstring> Lines() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines;
  }
  bool WaitForCount(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _lines.size() >= count; });
  }

 private:
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<std::wstring> _lines;
};

class KeyStorageLoggerTest : public ::testing::Test {
 protected:
  KeyStorageLoggerTest() : scopedClock(clock) {}
  ~KeyStorageLoggerTest() override { StopLogger(); }

  void StartLogger() {
    logger = Storage::CreateKeyStorageLogger();
    logger->Start(storage, Storage::MakeOperationLogSettings(Utf8ToWide(root), 365, 0));
    logger->GetDebugLog()->SetSniffer(&sniffer);
  }
  void StopLogger() {
    if (logger == nullptr) return;
    logger->GetDebugLog()->SetSniffer(nullptr);
    logger.reset();
  }

  // Lets the writer finish a pass in real time: it waits on the manual clock once it has.
  void SettleWriter() { clock.WaitForSettled(1, 5000ms); }

  // Moves the clock a second at a time (each step once the writer waits) until `count` lines
  // are there; false after `seconds` steps.
  bool AdvanceUntilLines(size_t count, int seconds) {
    for (int i = 0; i < seconds; ++i) {
      SettleWriter();
      clock.AdvanceMs(1000);
      if (sniffer.WaitForCount(count, 500ms)) return true;
    }
    return false;
  }

  static std::wstring LocalTimeText(int64_t wallTicks) {
    UnpackedValue time;
    time.SetFromWallTime(wallTicks, true);
    wchar_t text[32];
    time.WriteDateTime(text, L'/', L':', L' ');
    return text;
  }

  foundation::ManualClock clock;
  foundation::ScopedClock scopedClock;
  test_support::TempFolder temp{"oplog"};
  const std::string root = temp.String();
  std::shared_ptr<Storage::IKeyStorage> storage = std::make_shared<Storage::KeyStorage>();
  std::shared_ptr<Storage::KeyStorageLogger> logger;
  LineSniffer sniffer;
};

TEST_F(KeyStorageLoggerTest, ThreeChangesOfOneOperationGiveOneLineAfterASecond) {
  StartLogger();
  auto info = Storage::MakeOperationInfo();
  info->source = L"Console";
  info->operation = L"Import";
  info->details = L"three notes";
  const int64_t changeTime = clock.WallTime100ns();
  storage->SetValues({{L"a", MakeNote(L"1")}, {L"b", MakeMemo(L"2")}}, info);
  storage->SetValue(L"c", MakeNote(L"3"), info);
  storage->SetValue(L"untracked", MakeNote(L"no context"), nullptr);

  SettleWriter();
  clock.AdvanceMs(999);
  SettleWriter();
  EXPECT_TRUE(sniffer.Lines().empty());
  clock.AdvanceMs(1);
  ASSERT_TRUE(sniffer.WaitForCount(1, 5000ms));
  EXPECT_EQ(sniffer.Lines()[0], LocalTimeText(changeTime) + L" @ Console @ Import @ three notes");
  EXPECT_TRUE(std::regex_match(WideToUtf8(sniffer.Lines()[0]),
                               std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} @ .*)")));

  // More time brings no more lines; the same operation later starts a new line.
  ASSERT_FALSE(AdvanceUntilLines(2, 3));
  storage->SetValue(L"d", MakeNote(L"4"), info);
  ASSERT_TRUE(AdvanceUntilLines(2, 3));
  EXPECT_EQ(sniffer.Lines().size(), 2u);
}

TEST_F(KeyStorageLoggerTest, DeleteAllValuesLineAndFileContent) {
  StartLogger();
  storage->PutValue(L"a", MakeNote(L"1"));
  storage->PutValue(L"b", MakeNote(L"2"));
  const int64_t changeTime = clock.WallTime100ns();
  storage->DeleteAllValues();
  ASSERT_TRUE(AdvanceUntilLines(1, 3));
  const std::wstring expected = LocalTimeText(changeTime) + L" @ System @ KeyStorage::DeleteAllValues @ ";
  EXPECT_EQ(sniffer.Lines(), std::vector<std::wstring>{expected});
  std::shared_ptr<CDebugLog> log = logger->GetDebugLog();
  const std::wstring folder = log->GetLogFolder();
  StopLogger();
  log.reset();  // the last holder: the file is complete now

  // The folder is the root's "operation_log"; its file holds the line on a line of its own.
  EXPECT_EQ(folder, Utf8ToWide(root + "/operation_log"));
  std::string content;
  for (const auto& file : std::filesystem::directory_iterator(root + "/operation_log")) {
    std::ifstream in(file.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    content += bytes.str();
  }
  EXPECT_NE(content.find("\r\n" + WideToUtf8(expected) + "\r\n"), std::string::npos) << content;
}

TEST_F(KeyStorageLoggerTest, BatchesDueTogetherAreWrittenInOperationIdOrder) {
  StartLogger();
  auto later = std::make_shared<Storage::OperationInfo>(Storage::OperationInfo{L"b-id", L"S", L"first change", L""});
  auto earlier = std::make_shared<Storage::OperationInfo>(Storage::OperationInfo{L"a-id", L"S", L"second change", L""});
  storage->SetValue(L"x", MakeNote(L"1"), later);
  storage->SetValue(L"y", MakeNote(L"2"), earlier);
  ASSERT_TRUE(AdvanceUntilLines(2, 3));
  const std::vector<std::wstring> lines = sniffer.Lines();
  EXPECT_NE(lines[0].find(L"@ second change @"), std::wstring::npos);
  EXPECT_NE(lines[1].find(L"@ first change @"), std::wstring::npos);
}

TEST_F(KeyStorageLoggerTest, ChangesMadeByListenersJoinTheOperationLine) {
  storage->Subscribe(L"trigger", [this](const std::vector<Storage::NotifyStruct>&) {
    storage->SetValue(L"derived", MakeNote(L"d"), Storage::MakeSystemOperationInfo(L"Other"));
  });
  StartLogger();
  logger->SetDetailLogging(true);
  storage->SetValue(L"trigger", MakeNote(L"t"), Storage::MakeSystemOperationInfo(L"Outer"));
  ASSERT_TRUE(AdvanceUntilLines(1, 3));
  ASSERT_FALSE(AdvanceUntilLines(2, 2));
  const std::wstring line = sniffer.Lines()[0];
  // The nested change arrived first; each change follows on a line of its own.
  const std::wstring changes =
      L"\n{\"key\":\"derived\",\"type\":\"Note\",\"value\":{\"Text\":\"d\"}}"
      L"\n{\"key\":\"trigger\",\"type\":\"Note\",\"value\":{\"Text\":\"t\"}}";
  EXPECT_NE(line.find(L" @ System @ Outer @ " + changes), std::wstring::npos) << line;
}

TEST_F(KeyStorageLoggerTest, StartingTwiceSubscribesOnceAndDestructionUnsubscribes) {
  StartLogger();
  logger->Start(storage, Storage::MakeOperationLogSettings(Utf8ToWide(root), 1, 1));
  EXPECT_TRUE(logger->IsRunning());
  auto none = [](const std::vector<Storage::NotifyStruct>&) {};
  const uint64_t probe = storage->SubscribeAll(none);
  EXPECT_EQ(probe, 4u);  // slot 1: the logger holds slot 0 alone
  storage->Unsubscribe(probe);

  // A change less than a second before the end is still written, and the storage goes on
  // safely after the logger has gone.
  storage->SetValue(L"late", MakeNote(L"x"), Storage::MakeSystemOperationInfo(L"Late"));
  const std::shared_ptr<CDebugLog> operationLog = logger->GetDebugLog();
  logger.reset();
  ASSERT_TRUE(sniffer.WaitForCount(1, 2000ms));
  operationLog->SetSniffer(nullptr);
  EXPECT_NE(sniffer.Lines()[0].find(L"@ Late @"), std::wstring::npos);
  storage->SetValue(L"after", MakeNote(L"y"), Storage::MakeSystemOperationInfo(L"After"));
  EXPECT_EQ(storage->SubscribeAll(none), 0u);
}

// Batches age on the monotonic clock: the wall clock set back an hour does not hold them.
TEST_F(KeyStorageLoggerTest, WallClockStepBackDoesNotHoldABatch) {
  StartLogger();
  storage->SetValue(L"a", MakeNote(L"1"), Storage::MakeSystemOperationInfo(L"Stepped"));
  clock.SetWallTime100ns(clock.WallTime100ns() - 3600LL * 10'000'000LL);
  EXPECT_TRUE(AdvanceUntilLines(1, 2));
}

TEST_F(KeyStorageLoggerTest, FolderExistsOnlyOnceStarted) {
  auto stopped = Storage::CreateKeyStorageLogger();
  EXPECT_FALSE(stopped->IsRunning());
  storage->SetValue(L"a", MakeNote(L"1"), Storage::MakeSystemOperationInfo(L"Op"));
  EXPECT_EQ(stopped->GetDebugLog(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(root + "/operation_log"));
  EXPECT_EQ(storage->SubscribeAll([](const std::vector<Storage::NotifyStruct>&) {}), 0u);
  storage->Clear();

  StartLogger();
  EXPECT_TRUE(std::filesystem::is_directory(root + "/operation_log"));
}

}  // namespace
}  // namespace storage_test
