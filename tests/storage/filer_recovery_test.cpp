// Loading a storage folder: the recovery matrix of the transaction state file, unreadable and
// empty record files, and the rule that the state goes back to "false" only after the storage
// folder has been restored from its mirror.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <optional>

#include "filer_test_support.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/text/utf8.h"
#include "support/counting_debug_log.h"
#include "storage/filer/edit_import.h"
#include "storage/key_storage_interface.h"
#include "support/direct_owner.h"
#include "support/special_entries.h"
#include "support/test_records.h"

namespace {

using namespace filer_test;
using FileMap = std::map<std::string, std::string>;
using storage_test::NoteEntryText;
using storage_test::Notes;
using storage_test::ValueMap;

// The state texts as this writer writes them, and "on" as earlier versions did (unpadded).
const std::string kOn = "{ \"transaction\": true  }";
// The padded "on" text and the "off" text are both 24 bytes long, while this one has 23, so
// reading the state must not depend on one exact text for "on".
const std::string kOnUnpadded = "{ \"transaction\": true }";
const std::string kOff = "{ \"transaction\": false }";
// The name without its folder, because it serves as a key in the expected listings of the mirror,
// where the state file lives beside the mirrored records.
const std::string kState = "_transaction.state";

// Maps file name to bytes, so comparing two maps catches a missing file, an extra one and changed
// contents in a single check.
FileMap ReadFolder(const stdfs::path& folder) {
  FileMap files;
  for (const std::string& name : FileNames(folder)) files[name] = ReadBytes(folder / name);
  return files;
}

// A test lays out both sides with Prepare, then runs Load and compares storage and disk. Tests
// that loop over cases point `dirs` and `storage` at new objects for each case but keep the one
// filer, which works because a removed storage gives its index back.
class FilerRecoveryTest : public ::testing::Test {
 protected:
  // Creating the mirror folder also creates the storage folder above it. A state of nullopt leaves
  // no state file, while "" makes an empty one, and the matrix tests both. Nothing already on disk
  // is cleared, so a second call in the same folder would add to the first.
  void Prepare(const std::optional<std::string>& state, const FileMap& folder, const FileMap& copy) {
    stdfs::create_directories(dirs.Copy());
    if (state) WriteBytes(dirs.State(), *state);
    for (const auto& [name, bytes] : folder) WriteBytes(dirs.folder / name, bytes);
    for (const auto& [name, bytes] : copy) WriteBytes(dirs.Copy() / name, bytes);
  }
  // Runs the whole cycle of add, load and remove. The removal also happens after a failed load and
  // writes out what is pending, so callers can compare files as soon as this returns. The check
  // for index 0 means no other storage may be registered with the filer at the time.
  bool Load() {
    index = filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(),
                              dirs.Edit().c_str(), storage_test::OwnerOf(storage));
    EXPECT_EQ(index, 0);
    const bool loaded = filer->Load(static_cast<uint64_t>(index));
    filer->RemoveStorage(static_cast<uint64_t>(index));
    return loaded;
  }

  // Members are destroyed in reverse order: the filer goes first, then the storage, while the
  // temporary folder and the log still exist.
  ScopedCountingDebugLog log;
  TempFolder temp;
  StorageFolders dirs{temp.Path()};
  std::shared_ptr<Storage::IKeyStorage> storage = Storage::CreateKeyStorage();
  std::shared_ptr<Storage::IKeyStorageFiler> filer = Storage::CreateKeyStorageFiler();
  // -1 is what AddStorage returns when it refuses, so a test that uses the index before adding a
  // storage does not hit a real one.
  int64_t index = -1;
};

// The state picks the side that wins: "true" means the mirror, while "false", a missing or an
// unreadable state means the storage folder. For example, with the state on, a=new and b=new in
// the folder against a=old and c=old in the mirror end as a=old and c=old on both sides, and b is
// gone.
TEST_F(FilerRecoveryTest, RecoveryMatrix) {
  const std::string a1 = NoteEntryText(L"a", L"1");
  const std::string aOld = NoteEntryText(L"a", L"old");
  const std::string aNew = NoteEntryText(L"a", L"new");
  const std::string bNew = NoteEntryText(L"b", L"new");
  const std::string b2 = NoteEntryText(L"b", L"2");
  const std::string cOld = NoteEntryText(L"c", L"old");
  const std::string orphan = NoteEntryText(L"d", L"orphan");
  // Well-formed JSON with all three fields, so it is the type's name that gets it refused and not
  // the parsing.
  const std::string unknownType = "{\"key\":\"a\",\"type\":\"Nobody\",\"value\":{}}";
  const std::string rejected = NoteEntryText(L"a", L"bad");
  const std::string notObject = "{\"key\":\"a\",\"type\":\"Note\",\"value\":\"1\"}";
  // The record matches its file name, Note-TestRecord.json, so the check of name against contents
  // passes. What refuses it is that the key belongs to another type.
  const std::string otherTypesKey = NoteEntryText(L"TestRecord", L"x");
  std::string memo;
  // A value of this type can still be turned into entry text, which lets the test put a file on
  // disk for a record that is not meant to be kept there.
  ASSERT_TRUE(storage_test::MakeMemo(L"m")->ToEntryText(memo, L"a").IsOk());
  std::string testRecord;
  ASSERT_TRUE(std::make_shared<storage_test::TestRecordValue>()->ToEntryText(testRecord, L"TestRecord").IsOk());
  // `state` is given apart from `copy`, but after the load the state file is listed in `copyAfter`
  // under kState. The "after" maps are complete listings, so error files must appear in them too.
  struct Case {
    const char* name;
    std::optional<std::string> state;
    FileMap folder, copy;
    bool loads;
    ValueMap values;
    FileMap folderAfter, copyAfter;
  };
  // A refused file does not fail the load while the other side has a good record or the record has
  // no place on disk at all. In the last case neither copy of a can be read: the load returns
  // false, yet b is loaded, the folder keeps its broken file beside the error file, and the mirror
  // keeps the error file alone.
  const Case cases[] = {
      {"no state file: record without mirror gets one, legacy copy deleted", std::nullopt,
       {{"Note-a.json", a1}}, {{"A-B.json.copy", "legacy"}},
       true, {{L"a", L"1"}},
       {{"Note-a.json", a1}}, {{"Note-a.json", a1}, {kState, kOff}}},
      {"state true: the mirror wins, records the batch made or changed are undone", kOn,
       {{"Note-a.json", aNew}, {"Note-b.json", bNew}}, {{"Note-a.json", aOld}, {"Note-c.json", cOld}},
       true, {{L"a", L"old"}, {L"c", L"old"}},
       {{"Note-a.json", aOld}, {"Note-c.json", cOld}}, {{"Note-a.json", aOld}, {"Note-c.json", cOld}, {kState, kOff}}},
      {"state true as earlier versions wrote it", kOnUnpadded,
       {{"Note-a.json", aNew}}, {{"Note-a.json", aOld}},
       true, {{L"a", L"old"}},
       {{"Note-a.json", aOld}}, {{"Note-a.json", aOld}, {kState, kOff}}},
      {"state false: the storage folder wins, mirror orphans deleted", kOff,
       {{"Note-a.json", aNew}}, {{"Note-a.json", aOld}, {"Note-d.json", orphan}},
       true, {{L"a", L"new"}},
       {{"Note-a.json", aNew}}, {{"Note-a.json", aNew}, {kState, kOff}}},
      {"empty state file reads as missing", "",
       {{"Note-a.json", a1}}, {{"Note-a.json", aOld}, {"x-y.json.copy", "legacy"}},
       true, {{L"a", L"1"}},
       {{"Note-a.json", a1}}, {{"Note-a.json", a1}, {kState, kOff}}},
      {"broken state file reads as missing", "{ \"transaction\": tr",
       {{"Note-a.json", a1}}, {{"Note-a.json", aOld}},
       true, {{L"a", L"1"}},
       {{"Note-a.json", a1}}, {{"Note-a.json", a1}, {kState, kOff}}},
      {"empty record file: deleted, empty error file, loaded from the mirror", kOff,
       {{"Note-a.json", ""}}, {{"Note-a.json", a1}},
       true, {{L"a", L"1"}},
       {{"Note-a.json", a1}, {"Note-a.json.err", ""}}, {{"Note-a.json", a1}, {kState, kOff}}},
      {"broken record file: error file with its text, replaced from the mirror", kOff,
       {{"Note-a.json", "{\"key\":\"a\",\"ty"}}, {{"Note-a.json", a1}},
       true, {{L"a", L"1"}},
       {{"Note-a.json", a1}, {"Note-a.json.err", "{\"key\":\"a\",\"ty"}}, {{"Note-a.json", a1}, {kState, kOff}}},
      {"unregistered type reads as broken", kOff,
       {{"Note-a.json", unknownType}}, {{"Note-a.json", a1}},
       true, {{L"a", L"1"}},
       {{"Note-a.json", a1}, {"Note-a.json.err", unknownType}}, {{"Note-a.json", a1}, {kState, kOff}}},
      {"value its reader rejects reads as broken", kOff,
       {{"Note-a.json", rejected}}, {{"Note-a.json", a1}},
       true, {{L"a", L"1"}},
       {{"Note-a.json", a1}, {"Note-a.json.err", rejected}}, {{"Note-a.json", a1}, {kState, kOff}}},
      {"a record its file is not named for reads as broken", kOff,
       {{"Note-a.json", bNew}}, {{"Note-a.json", a1}},
       true, {{L"a", L"1"}},
       {{"Note-a.json", a1}, {"Note-a.json.err", bNew}}, {{"Note-a.json", a1}, {kState, kOff}}},
      {"a value that is not an object reads as broken", kOff,
       {{"Note-a.json", notObject}}, {{"Note-a.json", a1}},
       true, {{L"a", L"1"}},
       {{"Note-a.json", a1}, {"Note-a.json.err", notObject}}, {{"Note-a.json", a1}, {kState, kOff}}},
      {"a record under another type's key is set aside on both sides, and the rest loads", kOff,
       {{"Note-TestRecord.json", otherTypesKey}, {"Note-b.json", b2}}, {{"Note-TestRecord.json", otherTypesKey}},
       true, {{L"b", L"2"}},
       {{"Note-TestRecord.json.err", otherTypesKey}, {"Note-b.json", b2}},
       {{"Note-TestRecord.json.err", otherTypesKey}, {"Note-b.json", b2}, {kState, kOff}}},
      {"a record the program keeps in memory alone is set aside", kOff,
       {{"Memo-a.json", memo}, {"Note-b.json", b2}}, {},
       true, {{L"b", L"2"}},
       {{"Memo-a.json.err", memo}, {"Note-b.json", b2}}, {{"Note-b.json", b2}, {kState, kOff}}},
      {"a stray file beside the key's own intact record", kOff,
       {{"Note-TestRecord.json", otherTypesKey}, {"TestRecord-TestRecord.json", testRecord}},
       {{"TestRecord-TestRecord.json", testRecord}},
       true, {{L"TestRecord", L"<not a note>"}},
       {{"Note-TestRecord.json.err", otherTypesKey}, {"TestRecord-TestRecord.json", testRecord}},
       {{"TestRecord-TestRecord.json", testRecord}, {kState, kOff}}},
      {"both copies broken: the load fails after trying every other file", kOff,
       {{"Note-a.json", "{x"}, {"Note-b.json", b2}}, {{"Note-a.json", ""}, {"Note-b.json", b2}},
       false, {{L"b", L"2"}},
       {{"Note-a.json", "{x"}, {"Note-a.json.err", "{x"}, {"Note-b.json", b2}},
       {{"Note-a.json.err", ""}, {"Note-b.json", b2}, {kState, kOff}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, since Prepare does not clear files and the listings below must
    // match exactly.
    TempFolder caseRoot;
    dirs = StorageFolders(caseRoot.Path());
    storage = Storage::CreateKeyStorage();
    Prepare(c.state, c.folder, c.copy);
    EXPECT_EQ(Load(), c.loads);
    // Checked for the failing case as well, because a load that returns false still leaves the
    // records it could read in the storage.
    EXPECT_EQ(Notes(*storage), c.values);
    EXPECT_EQ(ReadFolder(dirs.folder), c.folderAfter);
    EXPECT_EQ(ReadFolder(dirs.Copy()), c.copyAfter);
  }
}

// Beside the usual lines, every refused record file is named for the operator with the reason.
TEST_F(FilerRecoveryTest, EveryRefusedFileIsNamedWithItsReason) {
  struct Case {
    const char* file;
    std::string text;
    std::wstring reason;
  };
  // Each entry fails a different check, and the order of the table does not matter because the
  // messages name their files. Port 70000 is above 65535, the largest TCP port number, so that
  // record is sound JSON of a registered type whose value still cannot be read.
  const Case cases[] = {
      {"Nobody-a.json", "{\"key\":\"a\",\"type\":\"Nobody\",\"value\":{}}",
       L"type 'Nobody' is not registered in this program"},
      {"Note-a.json", NoteEntryText(L"b", L"x"),
       L"it holds the record of type 'Note' under key 'b', whose file is 'Note-b.json'"},
      {"Note-TestRecord.json", NoteEntryText(L"TestRecord", L"x"),
       L"key 'TestRecord' is the key of type 'TestRecord', not of 'Note'"},
      {"TestRecord-TestRecord.json",
       "{\"key\":\"TestRecord\",\"type\":\"TestRecord\",\"value\":{\"Server\":{\"Port\":70000}}}",
       L"its \"value\" does not read as a record of type 'TestRecord'"},
      {"Note-c.json", "{\"key\":\"c\",\"type\":\"Note\",\"value\":\"x\"}", L"its \"value\" is not an object"},
      {"Note-d.json", "{x", L"it is not JSON"},
  };
  FileMap folder;
  for (const Case& c : cases) folder[c.file] = c.text;
  Prepare(kOff, folder, {});
  // The mirror was prepared empty, so no refused file has a replacement and the load as a whole
  // fails.
  EXPECT_FALSE(Load());
  for (const Case& c : cases) {
    const std::wstring line = L"Storage file '" + dirs.Folder() + L"/" + Utf8ToWide(c.file) + L"' refused: " + c.reason;
    // Exactly one line per file: a missing message and a repeated one both fail.
    EXPECT_EQ(log.Log().CountContaining(line), 1u) << WideToUtf8(line);
  }
}

// A file larger than any record is not read: it stays with its bytes kept in its error file, and
// the mirror's record takes its place.
TEST_F(FilerRecoveryTest, AFileTooLargeForARecordIsRefusedUnread) {
  const std::string a1 = NoteEntryText(L"a", L"1");
  // One byte over the limit. Blanks would not parse as JSON either, so the "size error" text
  // checked at the end is what shows that the size got the file refused.
  const std::string large(fs::kMaxSettingsFileBytes + 1, ' ');
  Prepare(kOff, {{"Note-a.json", large}}, {{"Note-a.json", a1}});
  ASSERT_TRUE(Load());
  EXPECT_EQ(Notes(*storage), (ValueMap{{L"a", L"1"}}));
  EXPECT_EQ(ReadBytes(dirs.folder / "Note-a.json"), a1);
  EXPECT_EQ(ReadBytes(dirs.folder / "Note-a.json.err"), large);
  EXPECT_EQ(log.Log().CountContaining(L"Storage file '" + dirs.Folder() + L"/Note-a.json' refused: size error"), 1u);
}

// An entry that is no regular file in a record file's place, on either side, is never opened
// for reading (a FIFO would hold the load for ever): it is named, the other side's record is
// loaded, and the program's own file takes the entry's place where it can. A folder stays.
TEST_F(FilerRecoveryTest, EntriesThatAreNoRegularFilesLoseToTheOtherSide) {
  const std::string a1 = NoteEntryText(L"a", L"1");
  for (const bool inMirror : {false, true}) {
    for (const test_support::SpecialEntry kind : test_support::kSpecialEntries) {
      SCOPED_TRACE(std::string(test_support::SpecialEntryName(kind)) + (inMirror ? " in the mirror" : ""));
      TempFolder caseRoot;
      dirs = StorageFolders(caseRoot.Path());
      storage = Storage::CreateKeyStorage();
      // The log is shared by all rounds; clearing it makes the count of 1 below refer to this
      // entry alone.
      log.Log().Clear();
      // The good record goes on the side opposite the special entry: with inMirror true the
      // storage folder holds a1 and the mirror gets the entry.
      Prepare(kOff, inMirror ? FileMap{{"Note-a.json", a1}} : FileMap{}, inMirror ? FileMap{} : FileMap{{"Note-a.json", a1}});
      const stdfs::path entry = (inMirror ? dirs.Copy() : dirs.folder) / "Note-a.json";
      test_support::MakeSpecialEntry(kind, entry);
      // The load runs on its own thread so that a blocked open shows up as a timeout.
      // launch::async is needed: a deferred task would make wait_for return `deferred`, which the
      // check below would take for a blocked load.
      std::future<bool> loading = std::async(std::launch::async, [&] { return Load(); });
      if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the load blocks on the entry";
        // ADD_FAILURE does not leave the test, so get() below is still reached and waits for the
        // load to end. The blocked reader has to be let go first.
        test_support::ReleaseFifoReader(entry);
      }
      EXPECT_TRUE(loading.get());
      EXPECT_EQ(Notes(*storage), (ValueMap{{L"a", L"1"}}));
      const std::wstring line = L"Storage file '" + Utf8ToWide(entry.string()) + L"' refused: open error: file";
      EXPECT_EQ(log.Log().CountContaining(line), 1u);
      // symlink_status looks at the entry itself and not at a link's target, so a link left in
      // place would not pass for a regular file.
      EXPECT_EQ(stdfs::is_regular_file(stdfs::symlink_status(entry)), test_support::IsReplaceable(kind));
      if (test_support::IsReplaceable(kind)) {
        EXPECT_EQ(ReadBytes(entry), a1);
      }
    }
  }
}

// A record file that is a link to a file outside the folder is read through the link, but never
// written through it: the record's own file takes the link's place, and the outside file keeps
// its bytes, on either side and whether or not it held a record.
TEST_F(FilerRecoveryTest, ALinkedRecordFileIsReplacedNeverWrittenThrough) {
  const std::string a1 = NoteEntryText(L"a", L"1");
  struct Case {
    const char* name;
    bool inMirror;
    std::string outside;
  };
  // The first two outside texts are not JSON, so the link's contents are refused. The third is a
  // valid record for the same key, so there the link is readable and still has to be replaced.
  const Case cases[] = {
      {"a link to a system file", false, "root:x:0:0:root:/root:/bin/bash\n"},
      {"a link to a system file, in the mirror", true, "root:x:0:0:root:/root:/bin/bash\n"},
      {"a link to a record kept elsewhere", false, NoteEntryText(L"a", L"elsewhere")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder caseRoot;
    dirs = StorageFolders(caseRoot.Path());
    storage = Storage::CreateKeyStorage();
    const stdfs::path outside = caseRoot.Path() / "outside.txt";
    WriteBytes(outside, c.outside);
    Prepare(kOff, c.inMirror ? FileMap{{"Note-a.json", a1}} : FileMap{}, c.inMirror ? FileMap{} : FileMap{{"Note-a.json", a1}});
    const stdfs::path link = (c.inMirror ? dirs.Copy() : dirs.folder) / "Note-a.json";
    // Made after Prepare, which creates the folder the link goes into and leaves this side without
    // a file of that name.
    stdfs::create_symlink(outside, link);

    // Load() is not used here because the value has to change between loading and removal.
    index = filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(), dirs.Edit().c_str(),
                              storage_test::OwnerOf(storage));
    ASSERT_EQ(index, 0);
    EXPECT_TRUE(filer->Load(0));
    // The new value makes the writer write the record on both sides, the moment at which bytes
    // could go through the link into the outside file.
    storage->SetValue(L"a", storage_test::MakeNote(L"2"), nullptr);
    filer->RemoveStorage(0);

    EXPECT_EQ(ReadBytes(outside), c.outside);
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(link)));
    EXPECT_EQ(ReadBytes(dirs.folder / "Note-a.json"), NoteEntryText(L"a", L"2"));
    EXPECT_EQ(ReadBytes(dirs.Copy() / "Note-a.json"), NoteEntryText(L"a", L"2"));
  }
}

// If the state went to "false" first and the program stopped there, the next load would let the
// storage folder win and keep a=new and b=new from the unfinished batch.
TEST_F(FilerRecoveryTest, InterruptedBatchIsMarkedDoneOnlyAfterTheFolderIsRestored) {
  Prepare(kOn, {{"Note-a.json", NoteEntryText(L"a", L"new")}, {"Note-b.json", NoteEntryText(L"b", L"new")}},
          {{"Note-a.json", NoteEntryText(L"a", L"old")}});
  // Starts after Prepare, so that the files written for the setup are not among the recorded
  // syncs.
  SyncRecorder syncs(temp.Path());
  ASSERT_TRUE(Load());
  // Two syncs in this order: the restored record, then the state. Deleting Note-b.json adds none,
  // and the mirror's own record is not rewritten.
  const std::vector<std::string> expected = {"Note-a.json", "copy/_transaction.state"};
  EXPECT_EQ(syncs.Synced(), expected);
  EXPECT_FALSE(stdfs::exists(dirs.folder / "Note-b.json"));
}

TEST_F(FilerRecoveryTest, IncompleteRestoreKeepsTheStateOnForTheNextLoad) {
  // The storage folder cannot take the mirror's file back: a folder stands in its place. The
  // mirror plays the main role here, so the storage folder's file is its "copy".
  Prepare(kOn, {}, {{"Note-a.json", NoteEntryText(L"a", L"old")}});
  stdfs::create_directories(dirs.folder / "Note-a.json");
  EXPECT_TRUE(Load());
  EXPECT_EQ(Notes(*storage), (ValueMap{{L"a", L"old"}}));
  // With the state off, the next load would let the storage folder win. It has no record a, so the
  // mirror's copy, the last one left, would be deleted as an orphan.
  EXPECT_EQ(ReadBytes(dirs.State()), kOn);
  bool logged = false;
  for (const auto& line : log.Log().Lines()) {
    // Compares the start of the line alone, leaving open the error details that follow "err:".
    logged = logged || line.text.find(L"Error restoring Storage file copy. file:Note-a.json err:") == 0;
  }
  EXPECT_TRUE(logged);

  // Once the obstacle is gone the next load completes the repair.
  stdfs::remove(dirs.folder / "Note-a.json");
  // An empty storage, so the second load has to get its record from disk.
  storage = Storage::CreateKeyStorage();
  EXPECT_TRUE(Load());
  EXPECT_EQ(ReadBytes(dirs.folder / "Note-a.json"), NoteEntryText(L"a", L"old"));
  EXPECT_EQ(ReadBytes(dirs.State()), kOff);
}

TEST_F(FilerRecoveryTest, LoadAllStopsAtTheFirstFolderThatDoesNotLoad) {
  const StorageFolders other(temp.Path() / "other");
  // The first folder has one unreadable record and an empty mirror, so its load is bound to fail.
  Prepare(kOff, {{"Note-a.json", "{x"}}, {});
  stdfs::create_directories(other.Copy());
  WriteBytes(other.folder / "Note-b.json", NoteEntryText(L"b", L"2"));
  auto second = Storage::CreateKeyStorage();
  ASSERT_EQ(filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(), dirs.Edit().c_str(), storage_test::OwnerOf(storage)), 0);
  ASSERT_EQ(filer->AddStorage(second, other.Folder().c_str(), other.Backup().c_str(), other.Edit().c_str(), storage_test::OwnerOf(second)), 1);
  filer->LoadAll();
  EXPECT_TRUE(second->IsEmpty());
  // Loading the second folder by its index succeeds, so it was empty above because LoadAll had
  // stopped and not because its files were at fault.
  EXPECT_TRUE(filer->Load(1));
  EXPECT_EQ(Notes(*second), (ValueMap{{L"b", L"2"}}));
  // Indexes 0 and 1 are in use; one that was not handed out gives false.
  EXPECT_FALSE(filer->Load(2));
  filer->RemoveStorage(1);
  filer->RemoveStorage(0);
}

TEST_F(FilerRecoveryTest, LoadingAFilledStorageKeepsItsFiles) {
  // Both sides hold the same bytes and the state is off, so the load has nothing to repair, and
  // any change on disk would come from the second load.
  Prepare(kOff, {{"Note-a.json", NoteEntryText(L"a", L"1")}}, {{"Note-a.json", NoteEntryText(L"a", L"1")}});
  index = filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(),
                            dirs.Edit().c_str(), storage_test::OwnerOf(storage));
  ASSERT_TRUE(filer->Load(0));
  ASSERT_TRUE(filer->Load(0));  // empties the storage first: those deletions are not filed
  // Removal writes out what is pending, so if emptying the storage had queued deletions, both
  // files would be gone by the checks below.
  filer->RemoveStorage(0);
  EXPECT_EQ(Notes(*storage), (ValueMap{{L"a", L"1"}}));
  EXPECT_EQ(FileNames(dirs.folder), std::vector<std::string>{"Note-a.json"});
  // The state file comes last because the names are in byte order, where '_' follows the capital
  // 'N'.
  EXPECT_EQ(FileNames(dirs.Copy()), (std::vector<std::string>{"Note-a.json", kState}));
}

TEST(FilerEditFolder, FoundByItsExactNameWithOrWithoutTrailingSeparator) {
  TempFolder temp;
  stdfs::create_directories(temp.Path() / "storage-edit");
  stdfs::create_directories(temp.Path() / "edit+1");
  // This folder and the one before it are there for the "edit.1" check below: read as a pattern,
  // where a dot stands for any character, that name would match both.
  stdfs::create_directories(temp.Path() / "editx1");
  const std::wstring root = Utf8ToWide(temp.Path().string());
  EXPECT_TRUE(Storage::FindEditFolder(root + L"/storage-edit"));
  EXPECT_TRUE(Storage::FindEditFolder(root + L"/storage-edit/"));
  // Letter case is ignored, even where the file system itself tells the two spellings apart.
  EXPECT_TRUE(Storage::FindEditFolder(root + L"/STORAGE-EDIT"));
  EXPECT_TRUE(Storage::FindEditFolder(root + L"/edit+1"));
  EXPECT_FALSE(Storage::FindEditFolder(root + L"/edit.1"));
  EXPECT_FALSE(Storage::FindEditFolder(root + L"/missing"));
}

}  // namespace

namespace {

// Two keys that differ only in letter case are two records with two files, and both load.
TEST_F(FilerRecoveryTest, KeysDifferingOnlyInCaseAreBothKept) {
  index = filer->AddStorage(storage, dirs.Folder().c_str(), dirs.Backup().c_str(), dirs.Edit().c_str(), nullptr);
  ASSERT_EQ(index, 0);
  // Nothing has been prepared on disk, so this also shows that a storage folder without any
  // records loads successfully.
  ASSERT_TRUE(filer->Load(0));
  storage->SetValue(L"Desk", storage_test::MakeNote(L"upper"), nullptr);
  storage->SetValue(L"desk", storage_test::MakeNote(L"lower"), nullptr);
  filer->RemoveStorage(0);
  // Needs a file system that tells letter case apart; on one that does not, the two names would
  // mean the same file.
  EXPECT_EQ(FileNames(dirs.folder), (std::vector<std::string>{"Note-Desk.json", "Note-desk.json"}));

  // A new storage, so both values have to come back from the two files and not from memory.
  storage = Storage::CreateKeyStorage();
  EXPECT_TRUE(Load());
  EXPECT_EQ(Notes(*storage), (ValueMap{{L"Desk", L"upper"}, {L"desk", L"lower"}}));
  EXPECT_EQ(FileNames(dirs.Copy()), (std::vector<std::string>{"Note-Desk.json", "Note-desk.json", kState}));
}

}  // namespace
