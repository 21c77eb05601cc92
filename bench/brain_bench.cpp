// The brain's event path. Throughput: events posted by one thread and handed to a listener on
// the queue thread, beside a plain mutex + condition variable std::deque handoff. Round trip:
// DoVoidFuncSync from another thread onto a running brain, beside a plain mutex + condition
// variable request/answer with a worker thread. Counters: events per second; p50/p99 in
// microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brain/base_brain.h"
#include "brain/event_queue.h"
#include "foundation/text/utf8.h"

namespace {

// Both handoff benchmarks post batches of one shared event to a CountingListener and wait until it
// has seen the whole batch; both round-trip benchmarks time single calls and pass the samples to
// ReportRoundTrips. Each reference measures in the same way as the benchmark it stands beside, so
// batch size, listener and timing points have to stay equal for the figures to compare.
constexpr int kEventsPerBatch = 100000;
constexpr int kRoundTrips = 20000;

// Counts events on the queue thread and wakes the poster when a batch is through.
class CountingListener : public Sync::IEventListener {
 public:
  void OnEvent(const Sync::EventPtr&) override {
    if (++_count == _target) {
      // The mutex is taken though _count is atomic: a waiter that has just found the count too low
      // holds it until it sleeps, so the notification cannot fall between its check and its sleep.
      std::lock_guard<std::mutex> lock(_mutex);
      _done.notify_all();
    }
  }
  // The target is a running total because _count is never reset: 100000 for the first batch,
  // 200000 for the second. It has to be set before the batch is posted, as OnEvent notifies only
  // on the exact match.
  void Expect(int64_t target) {
    _target = target;
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(_mutex);
    _done.wait(lock, [this] { return _count.load() >= _target; });
  }

 private:
  std::atomic<int64_t> _count{0};
  int64_t _target = 0;
  std::mutex _mutex;
  std::condition_variable _done;
};

void BM_EventQueueThroughput(benchmark::State& state) {
  Sync::EventQueue queue;
  CountingListener listener;
  if (!queue.AddListener(&listener).IsOk() || !queue.Start().IsOk()) {
    state.SkipWithError("the queue did not start");
    return;
  }
  const Sync::EventPtr event = Sync::MakeEvent(1);
  int64_t total = 0;
  for (auto _ : state) {
    total += kEventsPerBatch;
    listener.Expect(total);
    for (int i = 0; i < kEventsPerBatch; ++i) queue.OnEvent(event);
    listener.Wait();
  }
  if (!queue.Stop(true).IsOk()) state.SkipWithError("the queue did not stop");
  state.SetItemsProcessed(total);
}
// Wall time is used because the consumer works on another thread, whose work the poster's CPU time
// would leave out.
BENCHMARK(BM_EventQueueThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: one consumer thread, a std::deque, a mutex and a condition variable.
void BM_MutexDequeHandoff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Sync::EventPtr> pending;
  bool stop = false;
  CountingListener listener;
  std::thread consumer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return stop || !pending.empty(); });
      // A stop request ends the thread only once the deque is empty, so events already posted are
      // still delivered.
      if (pending.empty() && stop) return;
      while (!pending.empty()) {
        Sync::EventPtr event = std::move(pending.front());
        pending.pop_front();
        lock.unlock();
        listener.OnEvent(event);
        lock.lock();
      }
    }
  });
  const Sync::EventPtr event = Sync::MakeEvent(1);
  int64_t total = 0;
  for (auto _ : state) {
    total += kEventsPerBatch;
    listener.Expect(total);
    for (int i = 0; i < kEventsPerBatch; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        pending.push_back(event);
      }
      wake.notify_one();
    }
    listener.Wait();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  wake.notify_one();
  consumer.join();
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_MutexDequeHandoff)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReportRoundTrips(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  // The rank is rounded down: for 20000 samples the median is element 9999 and p99 element 19799.
  // The vector must not be empty, as size() - 1 would wrap.
  auto at = [&](double share) { return us[static_cast<size_t>(share * static_cast<double>(us.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

// A brain over an empty storage in a temporary folder, running for the benchmark.
class RunningBrain {
 public:
  RunningBrain() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brain-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // mkdtemp has replaced the X's of pattern in place, so the real folder name is known only now.
    _root = pattern;
    Core::BrainInitParams params;
    params.RootFolder = Utf8ToWide(_root);
    params.NoSecondEvents = true;
    brain = std::make_unique<Core::BaseBrain>(params);
    if (!brain->Init().IsOk() || !brain->Start().IsOk()) throw std::runtime_error("the brain did not start");
  }
  ~RunningBrain() {
    brain->Stop();
    brain->Deinit();
    brain.reset();
    std::error_code ignored;
    // The folder goes after the brain that used it is destroyed. The error_code overload reports a
    // failure without throwing, which would end the program inside a destructor.
    std::filesystem::remove_all(_root, ignored);
  }
  std::unique_ptr<Core::BaseBrain> brain;

 private:
  std::string _root;
};

void BM_DoVoidFuncSyncRoundTrip(benchmark::State& state) {
  RunningBrain running;
  std::vector<double> us;
  us.reserve(kRoundTrips);
  int64_t calls = 0;
  for (auto _ : state) {
    // Cleared per iteration, so the percentiles describe the last iteration's 20000 calls, while
    // the item count covers all iterations.
    us.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
      const auto start = std::chrono::steady_clock::now();
      running.brain->DoVoidFuncSync([&calls] { ++calls; });
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  benchmark::DoNotOptimize(calls);
  state.SetItemsProcessed(calls);
  ReportRoundTrips(state, us);
}
BENCHMARK(BM_DoVoidFuncSyncRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: hand a function to a worker thread and wait for its answer, one mutex and two
// condition variables.
void BM_MutexCondvarRoundTrip(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable request;
  std::condition_variable answer;
  std::function<void()> job;
  bool done = false;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      request.wait(lock, [&] { return stop || job; });
      if (stop) return;
      std::function<void()> run = std::move(job);
      // A moved-from std::function has an unspecified value; without the reset the next wait could
      // find a job where there is none.
      job = nullptr;
      lock.unlock();
      run();
      lock.lock();
      done = true;
      answer.notify_one();
    }
  });
  std::vector<double> us;
  us.reserve(kRoundTrips);
  int64_t calls = 0;
  for (auto _ : state) {
    us.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // The lock is held from here until answer.wait releases it, so the worker cannot take the
      // job or set done before the caller waits.
      std::unique_lock<std::mutex> lock(mutex);
      done = false;
      job = [&calls] { ++calls; };
      request.notify_one();
      answer.wait(lock, [&] { return done; });
      lock.unlock();
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  request.notify_one();
  worker.join();
  state.SetItemsProcessed(calls);
  ReportRoundTrips(state, us);
}
BENCHMARK(BM_MutexCondvarRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
