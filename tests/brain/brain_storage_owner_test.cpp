// The key storage has one owner at every moment: edit files found by the filer's writer are
// applied on the brain thread once it runs, never on the writer's thread while Init or Deinit
// uses the storage; and a DeleteAllOf on the brain thread is not held by an import that waits
// for that same thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "brain_test_support.h"
#include "foundation/threads/thread_id.h"
#include "storage/filer/key_storage_filer_interface.h"
#include "support/wait_for.h"

namespace brain_test {
namespace {

using namespace std::chrono_literals;

constexpr char kEdit[] = R"({"key":"BaseBrainConfig","type":"BaseBrainConfig","value":{"WatchDogTimeoutSec":0}})";

class BrainStorageOwnerTest : public BrainFixture {
 protected:
  BrainStorageOwnerTest() { stdfs::create_directories(EditFolder()); }
  stdfs::path EditFolder() const { return _root.Path() / "storage-edit"; }
  void DropEdit() { std::ofstream(EditFolder() / "edit.json", std::ios::binary) << kEdit; }
  bool EditApplied() const { return !stdfs::exists(EditFolder() / "edit.json"); }
  static bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return test_support::WaitFor(done, timeout);
  }
};

TEST_F(BrainStorageOwnerTest, EditsWaitForTheBrainThreadAndRunOnIt) {
  Core::BaseBrain brain(Params());
  ASSERT_TRUE(brain.Init().IsOk());
  std::atomic<uint32_t> appliedOn{0};
  brain.GetKeyStorage()->SubscribeAll([&appliedOn](const std::vector<Storage::NotifyStruct>& changes) {
    for (const auto& change : changes) {
      if (change.context != nullptr && change.context->operation == L"StorageEdit") appliedOn = CurrentThreadId();
    }
  });
  DropEdit();
  // The writer's idle work finds the edit, but no brain thread runs yet: it waits. Real time: the
  // writer's idle passes come on the real clock.
  std::this_thread::sleep_for(2500ms);
  EXPECT_FALSE(EditApplied());
  EXPECT_EQ(appliedOn.load(), 0u);

  ASSERT_TRUE(brain.Start().IsOk());
  const uint32_t brainThread = brain.GetEventQueue().GetThreadId();
  EXPECT_TRUE(Eventually([&] { return EditApplied(); }, 10s));
  brain.Stop();
  brain.Deinit();
  EXPECT_EQ(appliedOn.load(), brainThread);
}

TEST_F(BrainStorageOwnerTest, DeleteAllOfOnTheBrainThreadIsNotHeldByAnImportWaitingForIt) {
  Core::BaseBrain brain(Params());
  ASSERT_TRUE(brain.Init().IsOk());
  ASSERT_TRUE(brain.Start().IsOk());
  std::chrono::milliseconds took{0};
  brain.DoVoidFuncSync([&] {
    DropEdit();
    // The writer's import now waits for this thread. Real time: the writer's idle passes come
    // on the real clock.
    std::this_thread::sleep_for(2500ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(brain.GetStorageFiler()->DeleteAllOf(0));
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  });
  EXPECT_LT(took, 5000ms);
  // Once the brain thread is free the waiting import is applied.
  EXPECT_TRUE(Eventually([&] { return EditApplied(); }, 10s));
  brain.Stop();
  brain.Deinit();
}

}  // namespace
}  // namespace brain_test
