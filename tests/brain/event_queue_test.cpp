/*
 * Exercises Sync::EventQueue without a brain: posts from several threads, listener order, refused
 * calls, idle events and what Stop does with queued and later posts. Events handed to the queue's
 * OnEvent are passed on by the queue's own thread to the registered listeners. Listeners record
 * what reaches them, so a test typically posts, waits for a count and compares ids. The argument
 * of Stop decides what happens to later posts: true drops them until the next Start, false keeps
 * them for it.
 */
#include "brain/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/threads/thread_id.h"
#include "foundation/time/clock.h"

namespace {

using namespace std::chrono_literals;
using Posted = Sync::EventData<1, std::pair<int, int>>;  // poster, sequence number

// Records every event it receives and the thread it came on.
class RecordingListener : public Sync::IEventListener {
 public:
  // Runs on the queue thread while the test thread may be reading, hence the lock. Storing the
  // pointer keeps the event alive as long as the listener.
  void OnEvent(const Sync::EventPtr& event) override {
    std::lock_guard<std::mutex> lock(_mutex);
    _events.push_back(event);
    _threads.push_back(CurrentThreadId());
    _changed.notify_all();
  }

  // The count is the total since the listener was created. The timeout passes in real time even
  // when a ManualClock is installed; false means it ran out.
  bool WaitForCount(size_t count, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _events.size() >= count; });
  }
  std::vector<Sync::EventPtr> Events() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _events;
  }
  std::vector<uint32_t> Threads() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _threads;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _events.size();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<Sync::EventPtr> _events;
  std::vector<uint32_t> _threads;
};

std::vector<int32_t> Ids(const std::vector<Sync::EventPtr>& events) {
  std::vector<int32_t> ids;
  for (const auto& event : events) ids.push_back(event->id);
  return ids;
}

// Events of different posters may mix freely; only the order within one poster is checked.
TEST(EventQueueTest, EventsFromFourPostersArriveInOrderPerPoster) {
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 5000;
  Sync::EventQueue queue;
  RecordingListener listener;
  EXPECT_TRUE(queue.AddListener(&listener).IsOk());
  ASSERT_TRUE(queue.Start().IsOk());
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&queue, p] {
      for (int i = 0; i < kPerPoster; ++i) queue.OnEvent(std::make_shared<Posted>(std::make_pair(p, i)));
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(listener.WaitForCount(kPosters * kPerPoster));
  EXPECT_TRUE(queue.Stop(false).IsOk());

  // next[p] is the sequence number due from poster p. After (2, 0) arrives next[2] is 1, so a
  // lost, repeated or swapped event fails at once.
  std::vector<int> next(kPosters, 0);
  for (const auto& event : listener.Events()) {
    const auto& [poster, sequence] = static_cast<const Posted&>(*event).data;
    ASSERT_EQ(sequence, next[poster]) << "poster " << poster;
    ++next[poster];
  }
  EXPECT_EQ(listener.Count(), size_t{kPosters * kPerPoster});
}

TEST(EventQueueTest, ThreadIdStartCallbackAndErrorTexts) {
  Sync::EventQueue queue;
  RecordingListener listener;
  EXPECT_EQ(queue.GetThreadId(), 0u);
  EXPECT_TRUE(queue.Stop(true).IsOk());  // never started: nothing to do

  std::atomic<uint32_t> callbackThread{0};
  // Set before Start so that the new thread finds it. The result is read only after an event was
  // handled, by which time the callback has run.
  queue.SetThreadStartCallback([&] { callbackThread = CurrentThreadId(); });
  EXPECT_TRUE(queue.AddListener(&listener).IsOk());
  ASSERT_TRUE(queue.Start().IsOk());
  const uint32_t threadId = queue.GetThreadId();
  EXPECT_NE(threadId, 0u);
  EXPECT_NE(threadId, CurrentThreadId());

  const ErrInfo again = queue.Start();
  EXPECT_FALSE(again.IsOk());
  EXPECT_EQ(again.GetErrorText(), L"EventQueue already started");
  EXPECT_STREQ(again.GetMethod(), "Sync::EventQueue::Start");
  again.MarkHandled();

  queue.OnEvent(Sync::MakeEvent(7));
  ASSERT_TRUE(listener.WaitForCount(1));
  EXPECT_EQ(listener.Threads()[0], threadId);
  EXPECT_EQ(callbackThread.load(), threadId);

  // Stopping from the queue thread is refused; the queue runs on.
  std::atomic<bool> refused{false};
  // Calls Stop from inside the queue's own thread, which cannot wait for its own end, so a
  // std::system_error is expected. Reacting to a single event id keeps the later event 8 from
  // causing a second attempt.
  class StoppingListener : public Sync::IEventListener {
   public:
    StoppingListener(Sync::EventQueue* q, std::atomic<bool>& r) : _queue(q), _refused(r) {}
    void OnEvent(const Sync::EventPtr& event) override {
      if (event->id != Sync::DoVoidFuncEvent::kId) return;
      try {
        EXPECT_TRUE(_queue->Stop(false).IsOk());
      } catch (const std::system_error&) {
        _refused = true;
      }
    }
   private:
    Sync::EventQueue* _queue;
    std::atomic<bool>& _refused;
  } stopper(&queue, refused);
  EXPECT_TRUE(queue.AddListener(&stopper).IsOk());
  queue.OnEvent(Sync::MakeDoVoidFuncEvent([] {}));
  queue.OnEvent(Sync::MakeEvent(8));
  // The three events are 7, the function event and 8. Event 8 is handed out only after the stopper
  // has finished with the one before, so `refused` is set by now and the thread is shown to have
  // survived.
  ASSERT_TRUE(listener.WaitForCount(3));
  EXPECT_TRUE(refused.load());
  EXPECT_TRUE(queue.DelListener(&stopper).IsOk());

  RecordingListener stranger;
  const ErrInfo missing = queue.DelListener(&stranger);
  EXPECT_EQ(missing.GetErrorText(), L"Can`t find listener for delete");
  EXPECT_STREQ(missing.GetMethod(), "Sync::EventQueue::DelListener");
  missing.MarkHandled();

  EXPECT_TRUE(queue.Stop(false).IsOk());
  EXPECT_EQ(queue.GetThreadId(), 0u);
}

TEST(EventQueueTest, ListenersGetEventsInRegistrationOrderAndTwiceWhenAddedTwice) {
  Sync::EventQueue queue;
  RecordingListener first;
  RecordingListener second;
  EXPECT_TRUE(queue.AddListener(&first).IsOk());
  EXPECT_TRUE(queue.AddListener(&second).IsOk());
  EXPECT_TRUE(queue.AddListener(&first).IsOk());
  ASSERT_TRUE(queue.Start().IsOk());
  queue.OnEvent(Sync::MakeEvent(1));
  queue.OnEvent(nullptr);  // reaches nobody
  queue.OnEvent(Sync::MakeEvent(2));
  // Two real events times two registrations make four; the null event adds nothing.
  ASSERT_TRUE(first.WaitForCount(4));
  ASSERT_TRUE(second.WaitForCount(2));
  // Both deliveries of event 1 come before event 2: an event goes through the whole listener list
  // before the next one starts.
  EXPECT_EQ(Ids(first.Events()), (std::vector<int32_t>{1, 1, 2, 2}));
  EXPECT_EQ(Ids(second.Events()), (std::vector<int32_t>{1, 2}));

  // One registration is left, so event 3 raises the count from 4 to 5. Removing both would leave
  // it at 4.
  EXPECT_TRUE(queue.DelListener(&first).IsOk());  // the first registration goes
  queue.OnEvent(Sync::MakeEvent(3));
  ASSERT_TRUE(first.WaitForCount(5));
  ASSERT_TRUE(second.WaitForCount(3));
  EXPECT_TRUE(queue.Stop(false).IsOk());
  EXPECT_EQ(Ids(first.Events()), (std::vector<int32_t>{1, 1, 2, 2, 3}));
}

// Posts a follow-up event for each of the first events it sees, while the queue drains.
class ChainingListener : public Sync::IEventListener {
 public:
  explicit ChainingListener(Sync::IEventQueue& queue) : _queue(queue) {}
  // A follow-up's id is at least 101 and fails the test below, so each chain ends after one step.
  void OnEvent(const Sync::EventPtr& event) override {
    ids.push_back(event->id);
    if (event->id < 100) _queue.OnEvent(Sync::MakeEvent(event->id + 100));
  }
  std::vector<int32_t> ids;  // queue thread only while it runs

 private:
  Sync::IEventQueue& _queue;
};

TEST(EventQueueTest, StopHandlesEveryQueuedEventAndThosePostedWhileDraining) {
  Sync::EventQueue queue;
  ChainingListener listener(queue);
  EXPECT_TRUE(queue.AddListener(&listener).IsOk());
  // Posted before Start: they wait in the queue.
  for (int32_t id = 1; id <= 50; ++id) queue.OnEvent(Sync::MakeEvent(id));
  ASSERT_TRUE(queue.Start().IsOk());
  // Comes straight after Start, so much of the queue may still be unhandled; Stop has to finish it
  // before returning.
  EXPECT_TRUE(queue.Stop(false).IsOk());
  ASSERT_EQ(listener.ids.size(), 100u);
  for (int32_t id = 1; id <= 50; ++id) EXPECT_EQ(listener.ids[id - 1], id);
  // Follow-ups go to the back of the queue. Id 1 is at index 0 and its follow-up 101 at index 50,
  // behind all the original events.
  for (int32_t id = 1; id <= 50; ++id) EXPECT_EQ(listener.ids[49 + id], id + 100);
}

// Posts again on every event it gets, without end: a peer's messages handled a batch at a time
// while the peer floods.
class RepostingListener : public Sync::IEventListener {
 public:
  explicit RepostingListener(Sync::IEventQueue& queue) : _queue(queue) {}
  void OnEvent(const Sync::EventPtr& event) override {
    ++handled;
    _queue.OnEvent(Sync::MakeEvent(event->id));
  }
  // Atomic because the test thread polls it while the queue thread counts.
  std::atomic<uint64_t> handled{0};

 private:
  Sync::IEventQueue& _queue;
};

// Each handled event leaves another behind, so the queue never runs empty by itself. A Stop that
// kept accepting posts while it waited for an empty queue would never return.
TEST(EventQueueTest, AListenerThatPostsOnEveryEventCannotHoldTheStop) {
  Sync::EventQueue queue;
  RepostingListener listener(queue);
  EXPECT_TRUE(queue.AddListener(&listener).IsOk());
  ASSERT_TRUE(queue.Start().IsOk());
  queue.OnEvent(Sync::MakeEvent(1));
  while (listener.handled.load() < 1000) std::this_thread::yield();
  EXPECT_TRUE(queue.Stop(true).IsOk());
  const uint64_t atStop = listener.handled.load();
  // Real time: a brain thread left running would go on handling within this pause.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(listener.handled.load(), atStop);
}

TEST(EventQueueTest, ClosingStopDropsLaterPostsUntilTheNextStart) {
  Sync::EventQueue queue;
  RecordingListener listener;
  EXPECT_TRUE(queue.AddListener(&listener).IsOk());
  ASSERT_TRUE(queue.Start().IsOk());
  EXPECT_TRUE(queue.Stop(true).IsOk());
  auto dropped = Sync::MakeEvent(1);
  // Watches the event without owning it. Once the test gives up its own pointer, an expired watch
  // proves that the queue kept no reference.
  std::weak_ptr<Sync::Event> watch = dropped;
  queue.OnEvent(dropped);
  dropped.reset();
  EXPECT_TRUE(watch.expired());

  ASSERT_TRUE(queue.Start().IsOk());
  queue.OnEvent(Sync::MakeEvent(2));
  ASSERT_TRUE(listener.WaitForCount(1));
  // A stop that does not close keeps later posts for the next start.
  EXPECT_TRUE(queue.Stop(false).IsOk());
  queue.OnEvent(Sync::MakeEvent(3));
  ASSERT_TRUE(queue.Start().IsOk());
  ASSERT_TRUE(listener.WaitForCount(2));
  EXPECT_TRUE(queue.Stop(true).IsOk());
  // Event 1 is absent because it was posted to a closed queue, while 3 waited through the open
  // stop.
  EXPECT_EQ(Ids(listener.Events()), (std::vector<int32_t>{2, 3}));
}

TEST(EventQueueTest, IdleEventComesAfterAQuietPeriodAndAPostRestartsTheWait) {
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  Sync::EventQueue queue;
  RecordingListener listener;
  EXPECT_TRUE(queue.AddListener(&listener).IsOk());
  queue.SetIdleEvent(500, Sync::MakeEvent(99));
  ASSERT_TRUE(queue.Start().IsOk());

  // The clock may move only when the queue thread is already waiting on it; otherwise the wait
  // would begin at the later time and end later than planned.
  ASSERT_TRUE(clock.WaitForWaiters(1, 5s));
  clock.AdvanceMs(500);
  ASSERT_TRUE(listener.WaitForCount(1));
  ASSERT_TRUE(clock.WaitForWaiters(1, 5s));
  clock.AdvanceMs(300);
  // Posted at 800 ms on the clock, 300 ms into the second wait. The new wait ends at 1300, so the
  // step to 1100 brings nothing and the last 200 ms bring the idle event.
  queue.OnEvent(Sync::MakeEvent(5));
  ASSERT_TRUE(listener.WaitForCount(2));
  // The wait began again with the post, so 300 ms more are not enough.
  ASSERT_TRUE(clock.WaitForWaiters(1, 5s));
  clock.AdvanceMs(300);
  ASSERT_TRUE(clock.WaitForWaiters(1, 5s));
  EXPECT_EQ(listener.Count(), 2u);
  clock.AdvanceMs(200);
  ASSERT_TRUE(listener.WaitForCount(3));
  EXPECT_TRUE(queue.Stop(false).IsOk());
  EXPECT_EQ(Ids(listener.Events()), (std::vector<int32_t>{99, 5, 99}));
}

}  // namespace
