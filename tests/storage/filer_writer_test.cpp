// The writer side: coalescing of changes, what is filed and what is not, deletions, records
// whose text cannot be made, Save, exclusions, DeleteAllOf and the minute statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "filer_test_support.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/time/clock.h"
#include "storage/key_storage_interface.h"
#include "support/advance_until.h"
#include "support/counting_debug_log.h"
#include "support/direct_owner.h"
#include "support/test_records.h"

namespace {

using namespace filer_test;
using storage_test::MakeMemo;
using storage_test::MakeNote;

// Holds the writer inside its first disk sync until opened, so that the changes made meanwhile
// are all waiting for its next round; records every file sync.
class SyncGate {
 public:
  explicit SyncGate(stdfs::path root) : _root(std::move(root)) {
    // The observer runs on the thread that syncs, so waiting in it stops that thread in the middle
    // of its write. Folder syncs are held as well, but only file syncs are recorded.
    fs::SetSyncObserver([this](fs::SyncTarget target, const std::string& path) {
      std::unique_lock<std::mutex> lock(_mutex);
      if (target == fs::SyncTarget::kFile) {
        _synced.push_back(stdfs::path(path).lexically_relative(_root).string());
      }
      _entered = true;
      _changed.notify_all();
      // The wait gives up the mutex, so Open and CountSynced can take it meanwhile. Once _open is
      // true, later syncs pass straight through.
      _changed.wait(lock, [this] { return _open; });
    });
  }
  // The gate opens first so that a thread held in the observer can leave. The observer captures
  // this, so it has to be removed before the members go.
  ~SyncGate() {
    Open();
    fs::SetSyncObserver(nullptr);
  }
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [this] { return _entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = true;
    _changed.notify_all();
  }
  // Paths are compared whole and relative to the root, so "copy/Note-r.json" does not count as
  // "Note-r.json".
  size_t CountSynced(const std::string& path) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return static_cast<size_t>(std::count(_synced.begin(), _synced.end(), path));
  }

 private:
  stdfs::path _root;
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  // Both flags only go from false to true, so WaitUntilHeld also returns when the sync came before
  // the call.
  bool _entered = false;
  bool _open = false;
  std::vector<std::string> _synced;
};

size_t CountLines(const CountingDebugLog& log, const std::wstring& part) { return log.CountContaining(part); }

class FilerWriterTest : public ::testing::Test {
 protected:
  // May be called again after Drain: the removed storage's slot is free, so the index is 0 once
  // more.
  void Add() {
    index = filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(),
                              dirs.Edit().c_str(), storage_test::OwnerOf(storage));
    ASSERT_EQ(index, 0);
  }
  // Writes everything pending and stops the writer.
  void Drain() { filer->RemoveStorage(static_cast<uint64_t>(index)); }

  // Members are destroyed in reverse order, so the filer goes before the storage, the folder and
  // the log declared above it.
  ScopedCountingDebugLog log;
  TempFolder temp;
  StorageFolders dirs{temp.Path()};
  std::shared_ptr<Storage::IKeyStorage> storage = Storage::CreateKeyStorage();
  std::shared_ptr<Storage::IKeyStorageFiler> filer = Storage::CreateKeyStorageFiler();
  int64_t index = -1;
};

TEST_F(FilerWriterTest, TenChangesWhileTheWriterIsBusyGiveOneWriteOfTheLast) {
  Add();
  // The gate is set after Add, since a sync made on this thread would wait for an Open that nobody
  // could call.
  SyncGate gate(temp.Path());
  // This record only brings the writer to a sync; the ten changes to "r" then pile up behind it.
  storage->SetValue(L"other", MakeNote(L"first"), nullptr);
  gate.WaitUntilHeld();
  for (int i = 0; i < 10; ++i) storage->SetValue(L"r", MakeNote(std::to_wstring(i)), nullptr);
  // The gate must open before Drain, which waits for the writer and would otherwise not return.
  gate.Open();
  Drain();
  // The values "0" to "9" collapse into one write of "9": one sync for the record file and one for
  // its mirror.
  EXPECT_EQ(gate.CountSynced("Note-r.json"), 1u);
  EXPECT_EQ(gate.CountSynced("copy/Note-r.json"), 1u);
  EXPECT_NE(ReadBytes(dirs.folder / "Note-r.json").find("\"Text\":\"9\""), std::string::npos);
  EXPECT_EQ(ReadBytes(dirs.Copy() / "Note-r.json"), ReadBytes(dirs.folder / "Note-r.json"));
}

TEST_F(FilerWriterTest, NonPersistentChangesWriteNothing) {
  Add();
  storage->SetValue(L"memo", MakeMemo(L"m"), nullptr);
  storage->SetValue(L"memo", nullptr, nullptr);
  // A persistent record replaced by a non-persistent one, and back: neither change is filed.
  storage->PutValue(L"swap", MakeNote(L"n"));
  storage->SetValue(L"swap", MakeMemo(L"m"), nullptr);
  storage->SetValue(L"swap", MakeNote(L"n2"), nullptr);
  Drain();
  // "swap" ends as a Note in the storage and still has no file, because PutValue does not queue a
  // record and a change to or from a memo is not filed.
  EXPECT_TRUE(FileNames(dirs.folder).empty());
  EXPECT_EQ(FileNames(dirs.Copy()), std::vector<std::string>{});
}

TEST_F(FilerWriterTest, DeletionDeletesRecordAndMirrorFile) {
  Add();
  storage->SetValue(L"k", MakeNote(L"v"), nullptr);
  ASSERT_TRUE(filer->WaitIdle());
  Drain();
  ASSERT_TRUE(stdfs::exists(dirs.Copy() / "Note-k.json"));
  // The same storage is registered again, so the deletion has to remove files that were written
  // under the earlier registration.
  Add();
  storage->SetValue(L"k", nullptr, nullptr);
  Drain();
  EXPECT_FALSE(stdfs::exists(dirs.folder / "Note-k.json"));
  EXPECT_FALSE(stdfs::exists(dirs.Copy() / "Note-k.json"));
  // Both files existed, so neither deletion may log a failure.
  EXPECT_EQ(CountLines(log.Log(), L"Error deleting Storage item"), 0u);
}

TEST_F(FilerWriterTest, RecordMadeAndDeletedBeforeTheWriterRanLogsTwoFailedDeletions) {
  Add();
  SyncGate gate(temp.Path());
  storage->SetValue(L"other", MakeNote(L"x"), nullptr);
  gate.WaitUntilHeld();
  storage->SetValue(L"k", MakeNote(L"v"), nullptr);
  // The two changes to "k" coalesce into a deletion. No file was ever written for it, so deleting
  // the record file and deleting the mirror both fail.
  storage->SetValue(L"k", nullptr, nullptr);
  gate.Open();
  Drain();
  const std::wstring main = L"Error deleting Storage item: " + dirs.Folder() + L"/Note-k.json";
  const std::wstring copy = L"Error deleting Storage item: " + dirs.Folder() + L"/copy/Note-k.json";
  EXPECT_EQ(CountLines(log.Log(), main), 1u);
  EXPECT_EQ(CountLines(log.Log(), copy), 1u);
}

TEST_F(FilerWriterTest, RecordWhoseTextCannotBeMadeLeavesBothFilesAsTheyWere) {
  // Files of an earlier, writable version of the record.
  WriteBytes(dirs.folder / "Broken-k.json", "earlier");
  // StorageFolders makes only the storage and backup folders, so the mirror folder is made here
  // before a file is put into it.
  stdfs::create_directories(dirs.Copy());
  WriteBytes(dirs.Copy() / "Broken-k.json", "earlier copy");
  Add();
  storage->SetValue(L"k", std::make_shared<storage_test::BrokenValue>(), nullptr);
  storage->SetValue(L"n", MakeNote(L"fine"), nullptr);
  Drain();
  EXPECT_EQ(ReadBytes(dirs.folder / "Broken-k.json"), "earlier");
  EXPECT_EQ(ReadBytes(dirs.Copy() / "Broken-k.json"), "earlier copy");
  // The failure is logged once for the record, not once for each of its two files.
  EXPECT_EQ(CountLines(log.Log(), L"Storage item not written: " + dirs.Folder() + L"/Broken-k.json"), 1u);
  // The rest of the batch is written.
  EXPECT_TRUE(stdfs::exists(dirs.Copy() / "Note-n.json"));
}

TEST_F(FilerWriterTest, SaveQueuesPersistentRecordsNotExcludedOnes) {
  Add();
  filer->AddExclusion(static_cast<uint64_t>(index), L"TestRecord");
  // PutValue alone does not queue a record, so the file of "n" comes from Save and SaveAll.
  storage->PutValue(L"n", MakeNote(L"saved"));
  storage->PutValue(L"m", MakeMemo(L"not filed"));
  storage->PutValue(L"t", std::make_shared<storage_test::TestRecordValue>());
  // This goes in through SetValue, so the exclusion has to hold for ordinary changes as well as
  // for Save.
  storage->SetValue(L"t2", std::make_shared<storage_test::TestRecordValue>(), nullptr);
  EXPECT_TRUE(filer->Save(static_cast<uint64_t>(index)));
  // No storage has index 5, so Save reports false.
  EXPECT_FALSE(filer->Save(5));
  filer->SaveAll();
  EXPECT_TRUE(filer->WaitIdle());
  Drain();
  EXPECT_EQ(FileNames(dirs.folder), std::vector<std::string>{"Note-n.json"});
  EXPECT_EQ(FileNames(dirs.Copy()), (std::vector<std::string>{"Note-n.json", "_transaction.state"}));
}

TEST_F(FilerWriterTest, DeleteAllOfEmptiesTheStorageAndItsFiles) {
  Add();
  storage->SetValues({{L"a", MakeNote(L"1")}, {L"b", MakeNote(L"2")}}, nullptr);
  EXPECT_FALSE(filer->DeleteAllOf(7));
  // The writer may or may not have filed "a" and "b" by now; either way their files must be gone
  // after Drain.
  EXPECT_TRUE(filer->DeleteAllOf(static_cast<uint64_t>(index)));
  EXPECT_TRUE(storage->IsEmpty());
  Drain();
  EXPECT_TRUE(FileNames(dirs.folder).empty());
  EXPECT_EQ(FileNames(dirs.Copy()), std::vector<std::string>{"_transaction.state"});
}

TEST_F(FilerWriterTest, WaitIdleWithNothingPendingReturnsAtOnce) {
  EXPECT_TRUE(filer->WaitIdle());
  Add();
  EXPECT_TRUE(filer->WaitIdle());
  Drain();
}

using test_support::AdvanceSeconds;
using test_support::AdvanceUntil;

TEST_F(FilerWriterTest, MinuteStatisticsReportWritesOrNoEvents) {
  // The manual clock is in place before Add, so the writer starts on it. Both locals go before the
  // fixture's filer, which is why Drain ends the test while the clock still lives.
  foundation::ManualClock clock;
  foundation::ScopedClock scoped(clock);
  Add();
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return CountLines(log.Log(), L"STATISTICS: KvsFiler: No events") > 0; }, 130));

  // The change follows the "No events" report, so the next report counts this one write alone.
  storage->SetValue(L"k", MakeNote(L"v"), nullptr);
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return stdfs::exists(dirs.Copy() / "Note-k.json"); }, 5));
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return CountLines(log.Log(), L"STATISTICS: KvsFiler: WriteTotal (mks): steps=1") > 0; }, 70));
  std::wstring report;
  for (const auto& line : log.Log().Lines()) {
    if (line.text.find(L"WriteTotal") != std::wstring::npos) report = line.text;
  }
  // One record gives one text but two written files, the record and its mirror, hence Serialize
  // has 1 step and WriteFile has 2.
  for (const wchar_t* part : {L"STATISTICS: KvsFiler: WriteQueueLen   : steps=1",
                              L"STATISTICS: KvsFiler: Serialize (mks) : steps=1",
                              L"STATISTICS: KvsFiler: WriteFile (mks) : steps=2",
                              L"STATISTICS: KvsFiler: DelFile (mks)   : steps=0"}) {
    EXPECT_NE(report.find(part), std::wstring::npos) << WideToUtf8(part);
  }
  Drain();
}

// A log on which the filer's statistics stream is switched off.
class StatisticsOffLog : public CountingDebugLog {
 public:
  int GetLogStreamState(const std::wstring& stream) override { return stream == L"KvsFilerStatistics" ? 1 : 0; }
};

TEST(FilerStatisticsOff, NothingIsPrintedWhenTheStreamIsOff) {
  auto offLog = std::make_shared<StatisticsOffLog>();
  // The lambda shares ownership of the log, and offLog keeps it alive for counting after the
  // provider is removed.
  SetEnvironmentDebugLogProvider([offLog] { return offLog; });
  foundation::ManualClock clock;
  foundation::ScopedClock scoped(clock);
  TempFolder temp;
  StorageFolders dirs(temp.Path());
  auto storage = Storage::CreateKeyStorage();
  auto filer = Storage::CreateKeyStorageFiler();
  ASSERT_EQ(filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(),
                              dirs.Edit().c_str(), storage_test::OwnerOf(storage)), 0);
  storage->SetValue(L"k", MakeNote(L"v"), nullptr);
  // Seventy seconds take the clock past a full minute, when a report would be due.
  AdvanceSeconds(clock, 70);
  filer->RemoveStorage(0);
  SetEnvironmentDebugLogProvider(nullptr);
  EXPECT_EQ(CountLines(*offLog, L"STATISTICS"), 0u);
  // The mirror file shows that there was a write to report, so the missing statistics are not due
  // to an idle writer.
  EXPECT_TRUE(stdfs::exists(dirs.Copy() / "Note-k.json"));
}

}  // namespace
