// Record file names, the folder layout, the bytes written and the order in which a batch
// reaches the disk.

#include <gtest/gtest.h>

#include "filer_test_support.h"
#include "support/counting_debug_log.h"
#include "storage/filer/record_file_names.h"
#include "storage/key_storage_interface.h"
#include "support/direct_owner.h"
#include "support/test_records.h"

namespace {

using namespace filer_test;
using storage_test::MakeNote;

TEST(FilerFileNames, EscapesThirteenCharactersAndKeepsTheRest) {
  struct Case {
    const wchar_t* typeId;
    const wchar_t* key;
    const wchar_t* name;
  };
  const Case cases[] = {
      {L"AudioDevice", L"in:1", L"AudioDevice-in.C1.json"},
      {L"AudioDevice", L"", L"AudioDevice-.json"},
      {L"AudioDevice", L"a.b", L"AudioDevice-a.b.json"},
      {L"T", L"\"%'*,/:;?\\^`~", L"T-.q.P.a.A.c.S.C.s.Q.B.u.b.T.json"},
      {L"A:B", L"x y-z\t\u00e9", L"A.CB-x y-z\t\u00e9.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Storage::MakeValueFileName(c.typeId, c.key), c.name) << WideToUtf8(c.key);
  }
  EXPECT_EQ(Storage::MakeErrorFileName(L"/s/A-B.json"), L"/s/A-B.json.err");
}

class FilerFilesTest : public ::testing::Test {
 protected:
  int64_t Add(const std::shared_ptr<Storage::IKeyStorage>& target, const StorageFolders& at) {
    return filer->AddStorage(target, at.Folder().c_str(), at.Backup().c_str(), at.Edit().c_str(),
                             storage_test::OwnerOf(target));
  }

  ScopedCountingDebugLog log;
  TempFolder temp;
  StorageFolders dirs{temp.Path() / "a"};
  std::shared_ptr<Storage::IKeyStorage> storage = Storage::CreateKeyStorage();
  std::shared_ptr<Storage::IKeyStorageFiler> filer = Storage::CreateKeyStorageFiler();
};

TEST_F(FilerFilesTest, AddStorageRefusesMissingArgumentsAndMakesTheMirrorFolder) {
  const std::wstring folder = dirs.Folder();
  const std::wstring backup = dirs.Backup();
  const std::wstring edit = dirs.Edit();
  struct Case {
    std::shared_ptr<Storage::IKeyStorage> storage;
    const wchar_t* folder;
    const wchar_t* backup;
    const wchar_t* edit;
  };
  const Case refused[] = {
      {nullptr, folder.c_str(), backup.c_str(), edit.c_str()},
      {storage, nullptr, backup.c_str(), edit.c_str()},
      {storage, L"", backup.c_str(), edit.c_str()},
      {storage, folder.c_str(), nullptr, edit.c_str()},
      {storage, folder.c_str(), L"", edit.c_str()},
      {storage, folder.c_str(), backup.c_str(), nullptr},
      {storage, folder.c_str(), backup.c_str(), L""},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(filer->AddStorage(c.storage, c.folder, c.backup, c.edit, storage_test::OwnerOf(storage)), -1);
  }
  EXPECT_FALSE(stdfs::exists(dirs.Copy()));

  EXPECT_EQ(filer->AddStorage(storage, folder.c_str(), backup.c_str(), edit.c_str(), nullptr), 0);
  EXPECT_TRUE(stdfs::is_directory(dirs.Copy()));
  // A second storage on the same folder: the mirror folder exists already.
  EXPECT_EQ(Add(Storage::CreateKeyStorage(), dirs), 1);
  filer->RemoveStorage(1);
  filer->RemoveStorage(0);
}

TEST_F(FilerFilesTest, RecordIsWrittenToFolderAndMirrorWithTheStateFileOff) {
  const int64_t index = Add(storage, dirs);
  ASSERT_EQ(index, 0);
  const auto note = MakeNote(L"caf\u00e9");
  storage->SetValue(L"in:1", note, nullptr);
  filer->RemoveStorage(index);  // writes what is pending

  std::string entry;
  ASSERT_TRUE(note->ToEntryText(entry, L"in:1").IsOk());
  EXPECT_EQ(FileNames(dirs.folder), std::vector<std::string>{"Note-in.C1.json"});
  EXPECT_EQ(ReadBytes(dirs.folder / "Note-in.C1.json"), entry);
  EXPECT_EQ(ReadBytes(dirs.Copy() / "Note-in.C1.json"), entry);
  EXPECT_EQ(ReadBytes(dirs.State()), "{ \"transaction\": false }");
  EXPECT_EQ(entry, "{\"key\":\"in:1\",\"type\":\"Note\",\"value\":{\"Text\":\"caf\xc3\xa9\"}}");
}

// Record files are rewritten in place: a shorter text is cut after its end, one of the same
// length or longer replaces every byte.
TEST_F(FilerFilesTest, RewrittenRecordHoldsExactlyItsNewText) {
  for (const wchar_t* text : {L"a longer text", L"short", L"shorT", L"a much longer text"}) {
    SCOPED_TRACE(WideToUtf8(text));
    const int64_t index = Add(storage, dirs);
    const auto note = MakeNote(text);
    storage->SetValue(L"n", note, nullptr);
    filer->RemoveStorage(index);  // writes what is pending
    std::string entry;
    ASSERT_TRUE(note->ToEntryText(entry, L"n").IsOk());
    EXPECT_EQ(ReadBytes(dirs.folder / "Note-n.json"), entry);
    EXPECT_EQ(ReadBytes(dirs.Copy() / "Note-n.json"), entry);
  }
  EXPECT_EQ(ReadBytes(dirs.State()), "{ \"transaction\": false }");
}

TEST_F(FilerFilesTest, TwoFoldersGiveTwoBatchesEachInPhaseOrder) {
  const StorageFolders other(temp.Path() / "b");
  auto second = Storage::CreateKeyStorage();
  const int64_t first = Add(storage, dirs);
  const int64_t next = Add(second, other);
  SyncRecorder syncs(temp.Path());
  // One operation per storage; the writer may take them together or one by one, the order
  // on disk is the same.
  storage->SetValues({{L"x", MakeNote(L"1")}, {L"y", MakeNote(L"2")}}, nullptr);
  second->SetValue(L"z", MakeNote(L"3"), nullptr);
  filer->RemoveStorage(next);
  filer->RemoveStorage(first);

  // Each phase's files are synced together, after all of them were written and before the next
  // phase; within a phase the syncs end in any order.
  const std::vector<std::vector<std::string>> expected = {
      {"a/copy/_transaction.state"}, {"a/Note-x.json", "a/Note-y.json"},
      {"a/copy/_transaction.state"}, {"a/copy/Note-x.json", "a/copy/Note-y.json"},
      {"b/copy/_transaction.state"}, {"b/Note-z.json"},
      {"b/copy/_transaction.state"}, {"b/copy/Note-z.json"},
  };
  EXPECT_EQ(InPhases(syncs.Synced(), expected), expected);
  EXPECT_EQ(ReadBytes(other.State()), "{ \"transaction\": false }");
}

}  // namespace
