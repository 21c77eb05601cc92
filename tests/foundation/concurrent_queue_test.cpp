/*
 * Checks a queue open at both ends: PushFront with TryPopBack, or PushBack with TryPop, gives
 * first-in, first-out order, while PushFront with TryPop takes the newest. Limits, closing and
 * clearing are checked on one thread, and a last test runs four producers against one consumer.
 * The elements are shared pointers, so an empty queue shows as a null result and weak pointers can
 * tell when an element is gone.
 */
#include "foundation/threads/concurrent_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using IntQueue = ConcurrentQueue<std::shared_ptr<int>>;

std::shared_ptr<int> Item(int value) { return std::make_shared<int>(value); }

TEST(ConcurrentQueueTest, PushFrontReportsWhetherTheQueueWasEmptyAndPopBackTakesTheOldest) {
  IntQueue queue;
  EXPECT_TRUE(queue.PushFront(Item(1)));
  EXPECT_FALSE(queue.PushFront(Item(2)));
  EXPECT_FALSE(queue.PushFront(Item(3)));
  EXPECT_EQ(queue.Size(), 3u);
  // From front to back the queue holds 3, 2, 1, so the back gives 1, the front 3, and 2 is left.
  EXPECT_EQ(*queue.TryPopBack(), 1);
  EXPECT_EQ(*queue.TryPop(), 3);
  EXPECT_EQ(*queue.TryPopBack(), 2);
  EXPECT_EQ(queue.TryPopBack(), nullptr);
  EXPECT_EQ(queue.TryPop(), nullptr);
}

TEST(ConcurrentQueueTest, PushBackAppendsAndClearDestroysEverything) {
  IntQueue queue;
  auto kept = Item(5);
  std::weak_ptr<int> watch = kept;
  queue.PushBack(std::move(kept));
  queue.PushBack(Item(6));
  EXPECT_EQ(*queue.TryPop(), 5);
  queue.PushBack(Item(7));
  // 5 went with the temporary that TryPop returned, so 6 and 7 are queued here.
  queue.Clear();
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_TRUE(watch.expired());
}

TEST(ConcurrentQueueTest, BoundedPushesStopAtTheLimitAndFrontDropsStopAtTheFirstThatStays) {
  IntQueue queue;
  EXPECT_TRUE(queue.PushBackBounded(Item(1), 3));
  EXPECT_TRUE(queue.PushBackBounded(Item(2), 3));
  EXPECT_TRUE(queue.PushBackBounded(Item(3), 3));
  EXPECT_FALSE(queue.PushBackBounded(Item(4), 3));
  EXPECT_EQ(queue.Size(), 3u);
  // The plain push knows no limit and makes it four elements: 1, 2, 3, 1.
  queue.PushBack(Item(1));
  // 1 and 2 go; 3 stays, and so does the 1 behind it.
  EXPECT_EQ(queue.DropFrontWhile([](const std::shared_ptr<int>& item) { return *item < 3; }), 2u);
  EXPECT_EQ(*queue.TryPop(), 3);
  EXPECT_EQ(*queue.TryPop(), 1);
  EXPECT_EQ(queue.DropFrontWhile([](const std::shared_ptr<int>&) { return true; }), 0u);
  // A range goes in whole or not at all.
  const std::shared_ptr<int> range[] = {Item(7), Item(8)};
  EXPECT_TRUE(queue.PushBackRangeBounded(range, 2, 3));
  // Two held plus two new make 4, over the limit of 3; not even the one that would fit is added.
  EXPECT_FALSE(queue.PushBackRangeBounded(range, 2, 3));
  // The array has only two elements, so the count of 4 relies on the refusal coming before any
  // element is read.
  EXPECT_FALSE(queue.PushBackRangeBounded(range, 4, 3));
  EXPECT_EQ(queue.Size(), 2u);
  queue.SetClosed(true);
  // With two held, one more would fit the limit of 3, so both refusals below come from the closing
  // alone.
  EXPECT_FALSE(queue.PushBackBounded(Item(5), 3));
  EXPECT_FALSE(queue.PushBackRangeBounded(range, 1, 3));
}

TEST(ConcurrentQueueTest, ClosedQueueDropsPushesUntilOpenedAgain) {
  IntQueue queue;
  queue.PushBack(Item(1));
  queue.SetClosed(true);
  EXPECT_TRUE(queue.IsClosed());
  auto dropped = Item(2);
  std::weak_ptr<int> watch = dropped;
  // The result tells whether the queue was empty, also for a dropped element.
  EXPECT_FALSE(queue.PushFront(std::move(dropped)));
  EXPECT_TRUE(watch.expired());
  queue.PushBack(Item(3));
  EXPECT_EQ(queue.Size(), 1u);
  // Closing stops pushes only; what was queued before can still be taken.
  EXPECT_EQ(*queue.TryPop(), 1);
  // True means the queue was empty, not that the element was stored: the size stays 0.
  EXPECT_TRUE(queue.PushFront(Item(4)));
  EXPECT_EQ(queue.Size(), 0u);
  queue.SetClosed(false);
  EXPECT_TRUE(queue.PushFront(Item(5)));
  EXPECT_EQ(*queue.TryPopBack(), 5);
}

TEST(ConcurrentQueueTest, ProducersAndConsumersLoseNothingAndKeepEachProducersOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 20000;
  IntQueue queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      // Each value carries its producer: 45,000 / 20,000 gives producer 2, item 5,000.
      for (int i = 0; i < kPerProducer; ++i) queue.PushFront(Item(p * kPerProducer + i));
    });
  }
  // Starting at -1 lets producer 0's first value, 0, count as an increase.
  std::vector<int> last(kProducers, -1);
  int taken = 0;
  bool ordered = true;
  // Ends only after 80,000 elements, so a lost one would hang the test. Strictly rising values per
  // producer also rule out duplicates.
  while (taken < kProducers * kPerProducer) {
    auto item = queue.TryPopBack();
    // TryPopBack does not wait, so an empty queue just means the producers are behind.
    if (!item) {
      std::this_thread::yield();
      continue;
    }
    const int producer = *item / kPerProducer;
    ordered = ordered && *item > last[producer];
    last[producer] = *item;
    ++taken;
  }
  for (auto& producer : producers) producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
