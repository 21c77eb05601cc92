/*
 * Tests a mutex that is created for its first user and deleted with its last, where Release
 * returns true only when it gave up the last use.
 */
#include "foundation/threads/ref_counted_global_mutex.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

namespace {

TEST(RefCountedGlobalMutex, StartsEmptyAndLastReleaseDeletes) {
  // The constinit keyword makes the build fail unless the guard can be initialized at compile
  // time, so a global one is usable before any dynamic initialization.
  static constinit RefCountedGlobalMutex guard;
  EXPECT_EQ(guard.GetMutex(), nullptr);
  EXPECT_EQ(guard.GetUserCount(), 0);
  std::mutex* first = guard.Acquire();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(guard.Acquire(), first);
  EXPECT_EQ(guard.GetUserCount(), 2);
  EXPECT_FALSE(guard.Release());
  EXPECT_EQ(guard.GetMutex(), first);
  EXPECT_TRUE(guard.Release());
  EXPECT_EQ(guard.GetMutex(), nullptr);
  // A later first user makes a new mutex.
  EXPECT_NE(guard.Acquire(), nullptr);
  EXPECT_TRUE(guard.Release());
}

TEST(RefCountedGlobalMutex, PinKeepsTheMutexPastTheMatchingRelease) {
  RefCountedGlobalMutex guard;
  // The pin counts as a second use, so it takes a further Release to delete the mutex.
  std::mutex* mutex = guard.Acquire(true);
  EXPECT_EQ(guard.GetUserCount(), 2);
  EXPECT_FALSE(guard.Release());
  EXPECT_EQ(guard.GetMutex(), mutex);
  EXPECT_TRUE(guard.Release());
}

TEST(RefCountedGlobalMutex, TwoThreadsOnAFreshGuardShareOneMutex) {
  for (const bool pin : {false, true}) {
    RefCountedGlobalMutex guard;
    std::mutex* seen[2] = {nullptr, nullptr};
    // Lets both threads go together, so that their first calls to Acquire compete.
    std::barrier start(2);
    auto user = [&](int index) {
      start.arrive_and_wait();
      seen[index] = guard.Acquire(pin);
      std::lock_guard<std::mutex> lock(*seen[index]);
    };
    std::thread a(user, 0);
    std::thread b(user, 1);
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(guard.GetMutex(), seen[0]);
    // Both threads ask for the pin but it is counted once: two users plus one pin make 3.
    EXPECT_EQ(guard.GetUserCount(), pin ? 3 : 2);
    while (!guard.Release()) {
    }
  }
}

}  // namespace
