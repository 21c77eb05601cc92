#include "foundation/threads/work_item.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// What a queued item saw: set on the pool thread, read by the test.
struct Probe {
  std::mutex mutex;
  std::condition_variable done;
  bool ran = false;
  std::thread::id thread;

  static void Run(void* context) {
    auto* probe = static_cast<Probe*>(context);
    std::lock_guard<std::mutex> lock(probe->mutex);
    probe->ran = true;
    probe->thread = std::this_thread::get_id();
    probe->done.notify_all();
  }

  bool WaitRan() {
    std::unique_lock<std::mutex> lock(mutex);
    return done.wait_for(lock, std::chrono::seconds(10), [this] { return ran; });
  }
};

TEST(WorkItemTest, RunsTheItemOnAnotherThreadAndFreesIt) {
  Probe probe;
  auto item = std::make_unique<WorkItem>();
  item->function = &Probe::Run;
  item->context = &probe;
  ASSERT_TRUE(QueueWorkItem(std::move(item)));
  ASSERT_TRUE(probe.WaitRan());
  EXPECT_NE(probe.thread, std::this_thread::get_id());
  // The record itself is freed by RunWorkItem; the sanitizer build would report a leak.
}

TEST(WorkItemTest, RawRecordFormHandsOwnershipOnlyOnSuccess) {
  Probe probe;
  auto item = std::make_unique<WorkItem>();
  item->function = &Probe::Run;
  item->context = &probe;
  if (QueueWorkItem(&RunWorkItem, item.get())) item.release();
  ASSERT_TRUE(probe.WaitRan());
  EXPECT_FALSE(item);

  EXPECT_FALSE(QueueWorkItem(nullptr, &probe));
}

}  // namespace
