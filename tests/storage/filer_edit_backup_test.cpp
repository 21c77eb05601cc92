// Idle work of the writer: edit files applied as "StorageEdit" operations, and backups with
// their schedule, archive content and retention.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#include "filer_test_support.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "platform/win32_error.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "storage/filer/backup.h"
#include "storage/key_storage_interface.h"
#include "support/advance_until.h"
#include "support/counting_debug_log.h"
#include "support/direct_owner.h"
#include "support/special_entries.h"
#include "support/test_records.h"

namespace {

using namespace filer_test;
using storage_test::MakeMemo;
using storage_test::MakeNote;
using storage_test::NoteEntryText;

// The record file text of the memo `key` holding `text`: a type the storage holds in memory alone.
std::string MemoEntryText(const std::wstring& key, const std::wstring& text) {
  std::string entry;
  EXPECT_TRUE(MakeMemo(text)->ToEntryText(entry, key).IsOk());
  return entry;
}

// 2024-03-05 00:00:00 UTC.
constexpr int64_t kMarch5 = 1709596800LL;

int64_t Ticks(int64_t seconds) { return seconds * 10'000'000LL; }

UnpackedValue At(int64_t seconds) {
  UnpackedValue time;
  time.SetFromWallTime(Ticks(seconds), false);
  return time;
}

using test_support::AdvanceSeconds;
using test_support::AdvanceUntil;

class FilerIdleWorkTest : public ::testing::Test {
 protected:
  void Add() {
    ASSERT_EQ(filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(),
                                dirs.Edit().c_str(), storage_test::OwnerOf(storage)), 0);
    // Applied edits arrive on the writer thread; the test reads them from here.
    storage->SubscribeAll([this](const std::vector<Storage::NotifyStruct>& changes) {
      std::lock_guard<std::mutex> lock(mutex);
      for (const auto& change : changes) seen.push_back(change);
    });
  }
  size_t SeenCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }

  ScopedCountingDebugLog log;
  foundation::ManualClock clock{Ticks(kMarch5 + 5 * 3600 + 59 * 60)};
  foundation::ScopedClock scoped{clock};
  TempFolder temp;
  StorageFolders dirs{temp.Path()};
  std::shared_ptr<Storage::IKeyStorage> storage = Storage::CreateKeyStorage();
  std::shared_ptr<Storage::IKeyStorageFiler> filer = Storage::CreateKeyStorageFiler();
  std::mutex mutex;
  std::vector<Storage::NotifyStruct> seen;
};

TEST_F(FilerIdleWorkTest, EditFilesAreAppliedInOrderUntilOneCannotBeRead) {
  // An edit replaces a record the storage holds (a key that holds none takes no edit).
  for (const wchar_t* key : {L"in:1", L"k2", L"k3"}) storage->PutValue(key, MakeNote(L"old"));
  stdfs::create_directories(dirs.edit);
  WriteBytes(dirs.edit / "a.json", NoteEntryText(L"in:1", L"edited"));
  WriteBytes(dirs.edit / "b.json", "{\"key\":\"k2\",\"type\":\"No");
  WriteBytes(dirs.edit / "c.json", NoteEntryText(L"k3", L"later"));
  Add();
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return !stdfs::exists(dirs.edit / "a.json"); }, 5));
  AdvanceSeconds(clock, 3);
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    const Storage::NotifyStruct& change = seen[0];
    EXPECT_EQ(change.key, L"in:1");
    ASSERT_NE(change.context, nullptr);
    EXPECT_EQ(change.context->operation, L"StorageEdit");
    EXPECT_EQ(change.context->source, L"");
    EXPECT_EQ(change.context->details, L"Editing storage in:1 from file: " + dirs.Edit() + L"/a.json");
    EXPECT_FALSE(change.context->operationId.empty());
  }
  EXPECT_TRUE(stdfs::exists(dirs.edit / "b.json"));
  EXPECT_TRUE(stdfs::exists(dirs.edit / "c.json"));
  // The edit is filed like any change.
  EXPECT_TRUE(AdvanceUntil(clock, [&] { return stdfs::exists(dirs.Copy() / "Note-in.C1.json"); }, 3));

  // Once the broken file is mended the rest follows, each as its own operation.
  WriteBytes(dirs.edit / "b.json", NoteEntryText(L"k2", L"mended"));
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return SeenCount() == 3; }, 5));
  EXPECT_TRUE(FileNames(dirs.edit).empty());
  filer->RemoveStorage(0);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen[1].key, L"k2");
  EXPECT_EQ(seen[2].key, L"k3");
  EXPECT_NE(seen[1].context->operationId, seen[2].context->operationId);
}

// An edit that is not what it claims stays where it is, changes nothing and is said once, in
// one level-0 line naming the file and the reason; once mended it is applied.
TEST_F(FilerIdleWorkTest, CarelessEditsAreRefusedWithOneLineEach) {
  struct Case {
    const char* name;
    std::string text;
    std::wstring reason;
  };
  const Case cases[] = {
      {"another type under a key", NoteEntryText(L"TestRecord", L"x"),
       L"key 'TestRecord' holds a record of type 'TestRecord', not 'Note'"},
      {"a key that holds nothing and names no type", NoteEntryText(L"nobody", L"x"),
       L"key 'nobody' holds no record and is no record type's key"},
      {"a value that is not an object", "{\"key\":\"note\",\"type\":\"Note\",\"value\":\"x\"}",
       L"its \"value\" is not an object"},
      {"a member out of its range",
       "{\"key\":\"TestRecord\",\"type\":\"TestRecord\",\"value\":{\"Server\":{\"Port\":70000}}}",
       L"its \"value\" does not read as a record of type 'TestRecord'"},
      {"not JSON", "{\"key\":\"note\",\"ty", L"it is not JSON"},
      {"larger than any record", std::string(fs::kMaxSettingsFileBytes + 1, ' '), L"size error"},
      {"a record the program keeps in memory alone", MemoEntryText(L"memo", L"x"),
       L"type 'Memo' is not kept in the storage folder"},
  };
  stdfs::create_directories(dirs.edit);
  storage->PutValue(L"TestRecord", std::make_shared<storage_test::TestRecordValue>());
  storage->PutValue(L"note", MakeNote(L"kept"));
  storage->PutValue(L"memo", MakeMemo(L"kept"));
  Add();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path file = dirs.edit / "edit.json";
    WriteBytes(file, c.text);
    const std::wstring line = L"Edit file '" + dirs.Edit() + L"/edit.json' refused: ";
    ASSERT_TRUE(AdvanceUntil(clock, [&] { return log.Log().CountContaining(line) == 1; }, 5));
    AdvanceSeconds(clock, 3);
    EXPECT_EQ(log.Log().CountContaining(line), 1u);
    const std::vector<CountingDebugLog::Line> lines = log.Log().Lines();
    const auto said = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text.find(line) == 0; });
    ASSERT_NE(said, lines.end());
    EXPECT_EQ(said->level, 0);
    EXPECT_NE(said->text.find(c.reason), std::wstring::npos) << WideToUtf8(said->text);
    EXPECT_EQ(ReadBytes(file), c.text);
    EXPECT_EQ(SeenCount(), 0u);
    stdfs::remove(file);
    log.Log().Clear();
  }
  // Mended, the edit is applied.
  WriteBytes(dirs.edit / "edit.json", NoteEntryText(L"note", L"mended"));
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return SeenCount() == 1; }, 5));
  filer->RemoveStorage(0);
  EXPECT_EQ(storage_test::Notes(*storage).at(L"note"), L"mended");
}

// Entries that are no regular files under an edit's name are never opened for reading (a FIFO
// would hold the writer thread, and so every later edit and the stop, for ever): each is named
// once while it stays, and the edits after it are applied.
TEST_F(FilerIdleWorkTest, EntriesThatAreNoRegularFilesAreNamedAndHoldUpNoEdit) {
  stdfs::create_directories(dirs.edit);
  std::vector<stdfs::path> entries;
  for (const test_support::SpecialEntry kind : test_support::kSpecialEntries) {
    entries.push_back(dirs.edit / std::string("a").append(std::to_string(entries.size())).append(".json"));
    test_support::MakeSpecialEntry(kind, entries.back());
  }
  storage->PutValue(L"note", MakeNote(L"old"));
  WriteBytes(dirs.edit / "b.json", NoteEntryText(L"note", L"edited"));
  Add();
  if (!AdvanceUntil(clock, [&] { return SeenCount() == 1; }, 5)) {
    ADD_FAILURE() << "the edit after the entries was not applied";
    for (const stdfs::path& entry : entries) test_support::ReleaseFifoReader(entry);
  }
  AdvanceSeconds(clock, 3);
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(test_support::SpecialEntryName(test_support::kSpecialEntries[i]));
    const std::wstring line = L"Edit file '" + Utf8ToWide(entries[i].string()) + L"' refused: open error: file";
    EXPECT_EQ(log.Log().CountContaining(line), 1u);
    EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(entries[i])));
  }
  EXPECT_FALSE(stdfs::exists(dirs.edit / "b.json"));
  filer->RemoveStorage(0);
  EXPECT_EQ(storage_test::Notes(*storage).at(L"note"), L"edited");
}

// An edit that leaves members of its record out is applied (they take their defaults), and its
// line names them, so that a partial edit never resets settings unseen.
TEST_F(FilerIdleWorkTest, APartialEditNamesTheMembersThatTookTheirDefaults) {
  stdfs::create_directories(dirs.edit);
  storage_test::TestRecord record;
  record.Name = L"desk";
  record.Enabled = false;
  storage->PutValue(L"TestRecord", std::make_shared<storage_test::TestRecordValue>(record));
  WriteBytes(dirs.edit / "a.json", R"({"key":"TestRecord","type":"TestRecord","value":{"Count":9,"Name":"hall"}})");
  Add();
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return SeenCount() == 1; }, 5));
  const std::wstring line = L"Edit file '" + dirs.Edit() + L"/a.json' applied to TestRecord 'TestRecord': "
                            L"the members it leaves out took their defaults: Channels, Enabled, Gain, Server, TalkMode";
  EXPECT_TRUE(log.Log().WaitForContaining(line, 1, std::chrono::seconds(5)));
  filer->RemoveStorage(0);
}

// A layer on which the files of one record cannot be opened for writing, as on a failing disk.
class FailingRecordFiles final : public fs::ForwardingFS {
 public:
  FailingRecordFiles(fs::IFS& target, std::wstring name) : ForwardingFS(target), _name(std::move(name)) {}
  using ForwardingFS::OpenFile;
  std::unique_ptr<fs::IFile> OpenFile(std::wstring_view path, uint32_t flags, uint32_t attributes) noexcept override {
    if (failing && (flags & fs::kOpenWrite) && path.ends_with(_name)) return FailOpen(platform::kErrorIoDevice);
    return ForwardingFS::OpenFile(path, flags, attributes);
  }
  std::atomic<bool> failing{true};

 private:
  const std::wstring _name;
};

// An edit whose record cannot be written stays in the edit folder (applied once), is said once,
// and a stop names its record; once the disk takes the record again the edit file goes.
TEST_F(FilerIdleWorkTest, AnEditWhoseRecordCannotBeWrittenStaysUntilItIs) {
  FailingRecordFiles layer(fs::GetFS(), L"Note-note.json");
  fs::ScopedFSOverride installed(layer);
  stdfs::create_directories(dirs.edit);
  WriteBytes(dirs.folder / "Note-note.json", NoteEntryText(L"note", L"old"));
  WriteBytes(dirs.Copy() / "Note-note.json", NoteEntryText(L"note", L"old"));
  WriteBytes(dirs.edit / "a.json", NoteEntryText(L"note", L"edited"));
  WriteBytes(dirs.edit / "b.json", NoteEntryText(L"other", L"waits"));
  Add();
  ASSERT_TRUE(filer->Load(0));
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return SeenCount() == 1; }, 5));
  AdvanceSeconds(clock, 5);
  EXPECT_EQ(SeenCount(), 1u) << "applied once";
  EXPECT_TRUE(stdfs::exists(dirs.edit / "a.json"));
  EXPECT_TRUE(stdfs::exists(dirs.edit / "b.json"));
  EXPECT_EQ(log.Log().CountContaining(L"Edit file '" + dirs.Edit() + L"/a.json' applied, but its record cannot be written"), 1u);

  // Stopped while the disk fails: the edit file stays for the next start, and the stop names
  // the record it did not write.
  filer->RemoveStorage(0);
  EXPECT_TRUE(stdfs::exists(dirs.edit / "a.json"));
  EXPECT_EQ(log.Log().CountContaining(L"Storage changes not written at stop: 1 records: Note 'note'"), 1u);

  // Started again on a disk that takes the record: the storage loads the old value, the edit
  // lands and its file goes.
  layer.failing = false;
  storage = Storage::CreateKeyStorage();
  Add();
  ASSERT_TRUE(filer->Load(0));
  EXPECT_EQ(storage_test::Notes(*storage).at(L"note"), L"old");
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return !stdfs::exists(dirs.edit / "a.json"); }, 10));
  EXPECT_EQ(ReadBytes(dirs.folder / "Note-note.json"), NoteEntryText(L"note", L"edited"));
  EXPECT_EQ(ReadBytes(dirs.Copy() / "Note-note.json"), NoteEntryText(L"note", L"edited"));
  filer->RemoveStorage(0);
}

TEST_F(FilerIdleWorkTest, EditFolderMissingAtAddStorageIsNeverRead) {
  Add();
  stdfs::create_directories(dirs.edit);
  WriteBytes(dirs.edit / "a.json", NoteEntryText(L"k", L"edited"));
  AdvanceSeconds(clock, 3);
  filer->RemoveStorage(0);
  EXPECT_TRUE(stdfs::exists(dirs.edit / "a.json"));
  EXPECT_TRUE(storage->IsEmpty());
}

TEST_F(FilerIdleWorkTest, BackupHoldsEveryRecordButExcludedTypes) {
  filer->SetArchiveFactory(std::make_shared<FolderArchiveFactory>());
  filer->SetBackupSettings({true, 6, 30});
  Add();
  filer->AddExclusion(0, L"TestRecord");
  storage->SetValue(L"in:1", MakeNote(L"n"), nullptr);
  storage->SetValue(L"m", MakeMemo(L"kept only in backups"), nullptr);
  storage->SetValue(L"t", std::make_shared<storage_test::TestRecordValue>(), nullptr);
  // Added at 05:59 UTC with interval 6: due from 06:00 on.
  ASSERT_TRUE(AdvanceUntil(clock, [&] { return !stdfs::is_empty(dirs.backup); }, 90));
  filer->RemoveStorage(0);
  const stdfs::path archive = stdfs::directory_iterator(dirs.backup)->path();
  EXPECT_EQ(archive.filename().string().substr(0, 13), "20240305-0600");
  EXPECT_EQ(archive.extension(), ".zip");
  EXPECT_EQ(ReadBytes(archive / "members"), "Note-in.C1.json\nMemo-m.json\n");
  EXPECT_EQ(ReadBytes(archive / "Note-in.C1.json"), ReadBytes(dirs.folder / "Note-in.C1.json"));
  bool logged = false;
  for (const auto& line : log.Log().Lines()) logged = logged || line.text.find(L"Backup to " + dirs.Backup() + L"/20240305-0600") == 0;
  EXPECT_TRUE(logged);
}

TEST(FilerBackupSchedule, DueAtNewHourBucketOrDayThenWaitsForQuiet) {
  struct Case {
    const char* name;
    int64_t lastBackup, lastChange, now;
    uint32_t interval;
    bool backUp;
  };
  const int64_t d = kMarch5;
  const Case cases[] = {
      {"05:59 to 06:00 with interval 6", d + 21540, 0, d + 21600, 6, true},
      {"05:59 to 05:59:59 with interval 6", d + 21540, 0, d + 21599, 6, false},
      {"interval 24: a new hour is not due", d + 3600, 0, d + 80000, 24, false},
      {"interval 24: a new day is due", d + 80000, 0, d + 86400 + 60, 24, true},
      {"interval 0 counts as 1", d + 3600, 0, d + 7200, 0, true},
      {"interval 0: same hour is not due", d + 3600, 0, d + 3700, 0, false},
      {"changed 10 s ago: waits", d + 3500, d + 7190, d + 7200, 1, false},
      {"changed 11 s ago: backs up", d + 3500, d + 7189, d + 7200, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Storage::BackupSchedule schedule;
    schedule.lastBackup = At(c.lastBackup);
    if (c.lastChange != 0) schedule.lastChange = At(c.lastChange);
    EXPECT_EQ(schedule.ShouldBackUpNow(At(c.now), c.interval), c.backUp);
  }
  // A due backup waits while the storage keeps changing, at most until due for over 60 s.
  Storage::BackupSchedule busy;
  busy.lastBackup = At(d + 3500);
  int64_t now = d + 7200;
  for (; now < d + 7400; ++now) {
    busy.lastChange = At(now);
    if (busy.ShouldBackUpNow(At(now), 1)) break;
  }
  EXPECT_EQ(now, d + 7261);
  busy.MarkDone(At(now));
  EXPECT_FALSE(busy.due);
  EXPECT_FALSE(busy.ShouldBackUpNow(At(now + 100), 1));
}

TEST(FilerBackupArchive, NamedByTheUtcTimeOfTheBackup) {
  ScopedCountingDebugLog log;
  TempFolder temp;
  auto storage = Storage::CreateKeyStorage();
  storage->PutValue(L"k", MakeNote(L"v"));
  FolderArchiveFactory factory;
  const UnpackedValue now = At(kMarch5 + 14 * 3600 + 7 * 60 + 9);
  Storage::WriteBackup(factory, Storage::CollectForBackup(*storage, nullptr), Utf8ToWide(temp.Path().string()) + L"/",
                       now, 30, log.Shared().get());
  EXPECT_EQ(ReadBytes(temp.Path() / "20240305-140709.zip" / "Note-k.json"), NoteEntryText(L"k", L"v"));
}

TEST(FilerBackupRetention, OldArchivesGoASoleOneStaysOtherNamesStay) {
  TempFolder temp;
  const int64_t today = kMarch5 / 86400;
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int64_t cutoff;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"30 days", {"20240101-000000.zip", "20240301-000000.zip", "notes.zip", "19691231-000000.zip"},
       today - 30, {"19691231-000000.zip", "20240301-000000.zip", "notes.zip"}},
      {"day D-31 goes, D-30 stays", {"20240204-000000.zip", "20240203-235959.zip"}, today - 30,
       {"20240204-000000.zip"}},
      {"a sole archive stays", {"20240101-000000.zip"}, today - 30, {"20240101-000000.zip"}},
      {"retention beyond today's day number keeps everything",
       {"19700101-000000.zip", "20240101-000000.zip"}, today - INT32_MAX, {"19700101-000000.zip", "20240101-000000.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    for (const std::string& name : c.files) WriteBytes(folder.Path() / name, "x");
    Storage::DeleteOldBackups(Utf8ToWide(folder.Path().string()) + L"/", c.cutoff);
    EXPECT_EQ(FileNames(folder.Path()), c.left);
  }
}

TEST(FilerBackupRetention, WriteBackupAppliesRetentionDays) {
  struct Case {
    const char* name;
    int32_t retention;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"beyond today's day number keeps everything", INT32_MAX,
       {"19700101-000000.zip", "20240304-000000.zip", "20240305-000000.zip"}},
      {"negative counts as 0: today's archive stays", -5, {"20240305-000000.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedCountingDebugLog log;
    TempFolder folder;
    WriteBytes(folder.Path() / "19700101-000000.zip", "x");
    WriteBytes(folder.Path() / "20240304-000000.zip", "x");
    WriteBytes(folder.Path() / "20240305-000000.zip", "x");
    FolderArchiveFactory factory;
    Storage::WriteBackup(factory, {}, Utf8ToWide(folder.Path().string()) + L"/", At(kMarch5 + 60), c.retention,
                         nullptr);
    EXPECT_EQ(FileNames(folder.Path()), c.left);
  }
}

}  // namespace
