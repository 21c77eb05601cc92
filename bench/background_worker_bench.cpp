// A task handed to an idle background worker and run, as an audio thread posts its frames: two
// workflows in turn, so that each post finds its workflow retired by the run before and takes it
// back. Beside it, the same hand-over to a plain thread through a mutex and a condition variable.
// The counter "allocs" is the heap allocations per hand-over, which must be 0 once warm.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/workers/background_worker.h"
#include "support/allocation_counter.h"

namespace {

void BM_PostToIdleWorker(benchmark::State& state) {
  os::BackgroundWorker worker(L"bench");
  worker.Start(2, 0, 0);
  std::atomic<uint64_t> ran{0};
  int keys[2];
  uint64_t posted = 0;
  const auto handOver = [&] {
    worker.Post(&keys[posted % 2], [&ran] { ran.fetch_add(1, std::memory_order_release); });
    ++posted;
    while (ran.load(std::memory_order_acquire) != posted) {
    }
  };
  for (int i = 0; i < 1000; ++i) handOver();
  const uint64_t before = bench_support::AllocationCount();
  for (auto _ : state) handOver();
  state.counters["allocs"] = bench_support::AllocationsPerIteration(before, state);
  worker.Stop();
}
BENCHMARK(BM_PostToIdleWorker);

void BM_ReferenceConditionVariableHandOver(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  uint64_t requested = 0;
  bool stop = false;
  std::atomic<uint64_t> ran{0};
  std::thread thread([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || requested != ran.load(); });
      if (stop) return;
      ran.fetch_add(1, std::memory_order_release);
    }
  });
  uint64_t posted = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      requested = ++posted;
    }
    wake.notify_one();
    while (ran.load(std::memory_order_acquire) != posted) {
    }
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_one();
  thread.join();
}
BENCHMARK(BM_ReferenceConditionVariableHandOver);

}  // namespace
