// The thread check: a call from another thread than the storage's writes the assertion line
// once per call and is still carried out; with the check off nothing is written.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "foundation/text/utf8.h"
#include "foundation/threads/thread_id.h"
#include "storage/key_storage.h"
#include "storage/key_storage_self_check.h"
#include "support/counting_debug_log.h"
#include "support/test_records.h"

namespace storage_test {
namespace {

const std::string kSourcePath = std::string(TREVANNA_SOURCE_DIR) + "/src/storage/key_storage_self_check.cpp";

// The line of the source that records the line number.
int AssertionSourceLine() {
  std::ifstream source(kSourcePath);
  std::string line;
  for (int number = 1; std::getline(source, line); ++number) {
    if (line.find("std::to_wstring(__LINE__)") != std::string::npos) return number;
  }
  return -1;
}

TEST(KeyStorageSelfCheck, OtherThreadWritesTheAssertionLineAndTheCallStillRuns) {
  ScopedCountingDebugLog log;
  auto inner = std::make_shared<Storage::KeyStorage>();
  Storage::KeyStorageSelfCheck check(inner);
  check.SetStorageQueueThreadId(CurrentThreadId());
  check.SetValue(L"k", MakeNote(L"own thread"), nullptr);
  EXPECT_EQ(log.Log().Count(), 0u);

  std::thread other([&check] {
    check.SetValue(L"k", MakeNote(L"other thread"), nullptr);
    std::vector<Storage::KeyValueEntry> entries;
    check.GetEntriesOfType(entries, L"Note");
  });
  other.join();
  // The file is the compiler's name of the source: absolute, or relative to the build folder
  // when a compiler cache rewrites the paths.
  const std::wstring head = L"ASSERT(_storageQueueThreadId == cur_thread_id) Method=Storage::KeyStorageSelfCheck::"
                            L"SelfCheck File='";
  const std::wstring tail = L"src/storage/key_storage_self_check.cpp' Line=" + std::to_wstring(AssertionSourceLine());
  ASSERT_EQ(log.Log().Count(), 2u);
  for (const CountingDebugLog::Line& line : log.Log().Lines()) {
    EXPECT_EQ(line.text.rfind(head, 0), 0u) << line.text;
    EXPECT_TRUE(line.text.ends_with(tail)) << line.text;
    EXPECT_EQ(line.level, 0);
  }
  EXPECT_EQ(dynamic_cast<const NoteValue&>(*inner->GetValue(L"k")).Text, L"other thread");

  log.Log().Clear();
  check.SetStorageQueueThreadId(0);
  std::thread([&check] { check.Count(); }).join();
  EXPECT_EQ(log.Log().Count(), 0u);
}

TEST(KeyStorageSelfCheck, CreatedStorageIsTheCheckSwitchedOffAroundATable) {
  std::shared_ptr<Storage::IKeyStorage> storage = Storage::CreateKeyStorage();
  auto* check = dynamic_cast<Storage::KeyStorageSelfCheck*>(storage.get());
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->GetStorageQueueThreadId(), 0u);
  // A scope made through the check belongs to the inner table.
  auto context = Storage::MakeOperationInfo();
  {
    Storage::ContextScope scope = storage->MakeContextScope(context);
    EXPECT_TRUE(scope.IsActive());
    EXPECT_EQ(storage->GetContext(), context);
  }
  EXPECT_EQ(storage->GetContext(), nullptr);
}

}  // namespace
}  // namespace storage_test
