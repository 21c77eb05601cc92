#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/threads/thread_priority.h"
#include "foundation/time/clock.h"
#include "foundation/workers/background_worker.h"
#include "support/counting_debug_log.h"
#include "support/gate.h"
#include "support/wait_for.h"

namespace {

size_t CountContaining(const std::vector<CountingDebugLog::Line>& lines, const std::wstring& text) {
  size_t count = 0;
  for (const auto& line : lines) count += line.text.find(text) != std::wstring::npos;
  return count;
}

// Runs Wait on its own thread, so that a test can see whether it returns.
std::future<void> WaitAsync(os::BackgroundWorker& worker, const void* key) {
  return std::async(std::launch::async, [&worker, key] { worker.Wait(key); });
}

TEST(BackgroundWorkerTest, WorkflowsRunInPostingOrderWithoutOverlap) {
  constexpr int kWorkflows = 50;
  constexpr int kTasks = 100'000;
  struct Flow {
    std::atomic<int> in_flight{0};
    std::vector<int> executed;  // touched only by the flow's own tasks
  };
  std::vector<Flow> flows(kWorkflows);
  std::atomic<int> overlaps{0};
  os::BackgroundWorker worker(L"Order");
  worker.Start(4, 0, 0);

  // Two posters, each owning half of the workflows.
  auto post = [&](int first) {
    for (int i = first; i < kTasks; i += 2) {
      Flow& flow = flows[static_cast<size_t>(i % kWorkflows)];
      worker.Post(&flow, [&flow, &overlaps, i] {
        if (flow.in_flight.fetch_add(1) != 0) ++overlaps;
        flow.executed.push_back(i);
        flow.in_flight.fetch_sub(1);
      });
    }
  };
  std::thread even(post, 0), odd(post, 1);
  even.join();
  odd.join();
  for (Flow& flow : flows) worker.Wait(&flow);

  EXPECT_EQ(overlaps.load(), 0);
  for (int f = 0; f < kWorkflows; ++f) {
    const std::vector<int>& executed = flows[static_cast<size_t>(f)].executed;
    ASSERT_EQ(executed.size(), static_cast<size_t>(kTasks / kWorkflows)) << "workflow " << f;
    for (size_t k = 0; k < executed.size(); ++k) {
      ASSERT_EQ(executed[k], f + static_cast<int>(k) * kWorkflows) << "workflow " << f << " task " << k;
    }
  }
  worker.Stop();
}

TEST(BackgroundWorkerTest, DifferentWorkflowsOverlapAndLateTasksRunNextBatch) {
  os::BackgroundWorker worker(L"Overlap");
  worker.Start(2, 0, 0);
  int first = 0, second = 0;
  std::promise<void> second_started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> order;
  // The first workflow's task only ends once the other workflow's task has started.
  std::future<void> started = second_started.get_future();
  worker.Post(&first, [&] {
    started.wait();
    released.wait();
    order.push_back("a1");
  });
  worker.Post(&second, [&] { second_started.set_value(); });
  worker.Wait(&second);

  // Posted while the first workflow's batch runs: runs after it.
  worker.Post(&first, [&] { order.push_back("a2"); });
  std::future<void> waiter = WaitAsync(worker, &first);
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2"}));
  worker.Stop();
}

TEST(BackgroundWorkerTest, PostAndWaitOutsideStartedLifeDoNothing) {
  os::BackgroundWorker worker(L"Life");
  int key = 0;
  std::atomic<int> runs{0};
  worker.Post(&key, [&] { ++runs; });  // not started: dropped
  worker.Wait(&key);
  worker.Start(1, 0, 0);
  EXPECT_TRUE(worker.IsStarted());
  worker.Wait(&key);  // never posted to: returns at once
  worker.Post(&key, [&] { ++runs; });
  worker.Wait(&key);
  worker.Wait(&key);  // all done: returns at once
  worker.Stop();
  EXPECT_FALSE(worker.IsStarted());
  worker.Post(&key, [&] { ++runs; });  // stopped: dropped
  worker.Start(1, 0, 0);
  worker.Post(&key, [&] { ++runs; });
  worker.Wait(&key);
  worker.Stop();
  EXPECT_EQ(runs.load(), 2);
}

TEST(BackgroundWorkerTest, StopReleasesWaitersOfQueuedWork) {
  // A pool without threads keeps everything queued.
  os::BackgroundWorker idle(L"NoThreads");
  idle.Start(0, 0, 0);
  int key = 0;
  bool ran = false;
  idle.Post(&key, [&] { ran = true; });
  std::future<void> waiter = WaitAsync(idle, &key);
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  idle.Stop();
  EXPECT_EQ(waiter.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_FALSE(ran);

  // The queued task stays and runs once the pool has threads again.
  idle.Start(1, 0, 0);
  idle.Post(&key, [] {});
  idle.Wait(&key);
  EXPECT_TRUE(ran);
  idle.Stop();

  // Stop racing with posts and waits: every waiter comes back.
  for (int round = 0; round < 200; ++round) {
    os::BackgroundWorker pool(L"Race");
    pool.Start(1, 0, 0);
    pool.Post(&key, [] {});
    std::future<void> racer = WaitAsync(pool, &key);
    pool.Stop();
    ASSERT_EQ(racer.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "round " << round;
  }
}

TEST(BackgroundWorkerTest, MinuteReportShowsStatisticAndEventCounters) {
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  ScopedCountingDebugLog log;
  int key = 0;
  {
    os::BackgroundWorker worker(L"AsyncAudioProcessor");
    worker.Start(1, 0, 0);
    for (int i = 0; i < 3; ++i) worker.CountEvent(L"BufferProcessingTimeout");
    worker.CountEvent(L"Another");
    worker.Post(&key, [] {});
    worker.Wait(&key);  // the first batch only notes the minute
    EXPECT_EQ(CountContaining(log.Log().Lines(), L"STATISTICS:"), 0u);

    clock.AdvanceMs(60'000);
    worker.Post(&key, [] {});
    worker.Wait(&key);
    auto lines = log.Log().Lines();
    ASSERT_EQ(CountContaining(lines, L"STATISTICS:"), 1u);
    const auto report = std::find_if(lines.begin(), lines.end(), [](const CountingDebugLog::Line& line) {
      return line.text.find(L"STATISTICS:") == 0;
    });
    EXPECT_EQ(report->level, -1);
    EXPECT_EQ(report->text.rfind(L"STATISTICS: BgWorker: AsyncAudioProcessor (mks): steps=2 max=0", 0), 0u)
        << report->text;
    const std::wstring& separator = log.Log().LineSeparator;
    EXPECT_NE(report->text.find(separator + L"Error: Another=1" + separator + L"Error: BufferProcessingTimeout=3"),
              std::wstring::npos)
        << report->text;

    // Counters start again at nothing after a report.
    clock.AdvanceMs(60'000);
    worker.Post(&key, [] {});
    worker.Wait(&key);
    lines = log.Log().Lines();
    ASSERT_EQ(CountContaining(lines, L"STATISTICS:"), 2u);
    EXPECT_EQ(CountContaining(lines, L"Error: "), 1u);
  }
}

TEST(BackgroundWorkerTest, ThreadsLogStartEndAndRefusedPriority) {
  os::SetRealtimeSchedulingEnabled(false);
  ScopedCountingDebugLog log;
  {
    os::BackgroundWorker worker(L"Rt");
    worker.Start(2, os::kThreadTimeCritical, -10);
    worker.Stop();
  }
  const auto lines = log.Log().Lines();
  EXPECT_EQ(CountContaining(lines, L"Can not set realtime priority"), 2u);
  EXPECT_EQ(CountContaining(lines, L"os::BackgroundWorker::RealtimeThreadBody"), 2u);
  for (const wchar_t* text : {L"BgWorker: Rt: Thread 00: Started", L"BgWorker: Rt: Thread 01: Started",
                              L"BgWorker: Rt: Thread 00: Ended", L"BgWorker: Rt: Thread 01: Ended"}) {
    EXPECT_EQ(CountContaining(lines, text), 1u) << text;
  }
}

}  // namespace

namespace {

// A job that records its runs into a journal and can post itself once more from its run.
class JournalJob final : public os::BackgroundWorker::Job {
 public:
  JournalJob(std::vector<std::string>& journal, std::string name) : _journal(journal), _name(std::move(name)) {}
  void Run() override {
    _journal.push_back(_name);
    if (repost != nullptr) std::exchange(repost, nullptr)->Post(*queue, *this);
  }
  void Drop() override { ++dropped; }

  os::BackgroundWorker* repost = nullptr;
  os::BackgroundWorker::JobQueue* queue = nullptr;
  int dropped = 0;

 private:
  std::vector<std::string>& _journal;
  const std::string _name;
};

// An owner of a job queue, as an audio logger's writer is: held while its jobs wait.
struct QueueOwner {
  os::BackgroundWorker::JobQueue queue;
};

TEST(BackgroundWorkerJobsTest, JobsAndTasksOfAQueueRunInPostingOrderAndJobsComeBack) {
  os::BackgroundWorker worker(L"Jobs");
  worker.Start(2, 0, 0);
  auto owner = std::make_shared<QueueOwner>();
  owner->queue.KeepAlive(owner);
  std::vector<std::string> journal;
  JournalJob first(journal, "first"), second(journal, "second");
  ASSERT_TRUE(worker.Post(owner->queue, first));
  worker.Post(owner->queue, [&] { journal.push_back("task"); });
  second.repost = &worker;
  second.queue = &owner->queue;
  ASSERT_TRUE(worker.Post(owner->queue, second));
  worker.Wait(owner->queue);
  // Each job again, as a real-time thread posts its blocks over and over.
  ASSERT_TRUE(worker.Post(owner->queue, first));
  worker.Wait(owner->queue);
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "task", "second", "second", "first"}));

  // Its queue holds the owner until its jobs have run.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  worker.Post(owner->queue, [released] { released.wait(); });
  const std::weak_ptr<QueueOwner> watch = owner;
  owner.reset();
  EXPECT_FALSE(watch.expired());
  release.set_value();
  EXPECT_TRUE(test_support::WaitFor([&] { return watch.expired(); }, std::chrono::seconds(5)));
}

TEST(BackgroundWorkerJobsTest, AStoppedPoolRefusesJobsAndADestroyedOneDropsWhatWaits) {
  std::vector<std::string> journal;
  JournalJob job(journal, "job");
  QueueOwner owner;
  {
    os::BackgroundWorker idle(L"Idle");
    EXPECT_FALSE(idle.Post(owner.queue, job));  // not started
    idle.Wait(owner.queue);                      // returns at once
    // Started without threads: the job waits, and goes with the pool.
    idle.Start(0, 0, 0);
    EXPECT_TRUE(idle.Post(owner.queue, job));
    idle.Post(owner.queue, [&] { journal.push_back("task"); });
  }
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(job.dropped, 1);
}

// A task that never returns in time (a write to a dead disk) cannot hold a bounded wait or stop:
// the thread in it is left running, said in the debug log, and keeps what it uses, so that the
// pool may be destroyed before the task returns; once released, the thread runs what its queue
// still holds and ends on its own.
TEST(BackgroundWorkerJobsTest, ABoundedStopLeavesAStuckThreadWhichEndsCleanlyOnceReleased) {
  ScopedCountingDebugLog log;
  foundation::ManualClock clock;
  foundation::ScopedClock installed(clock);
  // Threads outside a task end, whatever the deadline.
  {
    os::BackgroundWorker idle(L"Idle");
    idle.Start(2, 0, 0);
    EXPECT_EQ(idle.StopUntil(clock.PerfCounter()), 0u);
    EXPECT_FALSE(idle.IsStarted());
  }
  auto worker = std::make_unique<os::BackgroundWorker>(L"Stuck");
  worker->Start(2, 0, 0);
  auto owner = std::make_shared<QueueOwner>();
  owner->queue.KeepAlive(owner);
  // Shared with the task: the thread leaves the gate after the test has let it go.
  auto gate = std::make_shared<test_support::Gate>();
  // However the test ends, the task is let go before the pool's destruction joins its thread.
  struct ReleaseAtEnd {
    std::shared_ptr<test_support::Gate> gate;
    ~ReleaseAtEnd() { gate->Release(); }
  } releaseAtEnd{gate};
  auto followerRan = std::make_shared<std::atomic<bool>>(false);
  worker->Post(owner->queue, [gate] { gate->Enter(); });
  worker->Post(owner->queue, [followerRan] { followerRan->store(true); });
  ASSERT_TRUE(gate->WaitEntered());

  // The other thread still serves other queues.
  QueueOwner other;
  std::atomic<bool> otherRan{false};
  worker->Post(other.queue, [&] { otherRan.store(true); });
  worker->Wait(other.queue);
  EXPECT_TRUE(otherRan.load());

  // A wait whose deadline has come returns false at once; one with a later deadline, when the
  // clock reaches it.
  EXPECT_FALSE(worker->WaitUntil(owner->queue, clock.PerfCounter()));
  uint64_t deadline = clock.DeadlineAfterMs(5000);
  std::future<bool> waited = std::async(std::launch::async, [&] { return worker->WaitUntil(owner->queue, deadline); });
  ASSERT_TRUE(clock.WaitForDeadline(deadline, std::chrono::seconds(5)));
  clock.AdvanceTo(deadline);
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(waited.get());

  deadline = clock.DeadlineAfterMs(5000);
  std::future<size_t> stopped = std::async(std::launch::async, [&] { return worker->StopUntil(deadline); });
  ASSERT_TRUE(clock.WaitForDeadline(deadline, std::chrono::seconds(5)));
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  clock.AdvanceTo(deadline);
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), 1u);
  EXPECT_FALSE(worker->IsStarted());
  EXPECT_EQ(log.Log().CountContaining(L"BgWorker: Stuck: Thread 0"), 4u);  // started twice, ...
  EXPECT_EQ(log.Log().CountContaining(L": Left running: a task has not returned in time"), 1u);
  EXPECT_EQ(log.Log().CountContaining(L"Stuck: Thread 00: Ended") + log.Log().CountContaining(L"Stuck: Thread 01: Ended"),
            1u);  // ... the idle one joined

  // Gone while its thread is still in the task: the queue's owner stays held.
  worker.reset();
  const std::weak_ptr<QueueOwner> watch = owner;
  owner.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_FALSE(followerRan->load());

  gate->Release();
  EXPECT_TRUE(log.Log().WaitForContaining(L"Stuck: Thread 00: Ended", 1, std::chrono::seconds(10)));
  EXPECT_TRUE(log.Log().WaitForContaining(L"Stuck: Thread 01: Ended", 1, std::chrono::seconds(10)));
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(followerRan->load());
}

}  // namespace
