// Lateness of one-shot timers: 1000 timers armed back to back for 50 ms on the process-wide
// timer thread, beside one thread that waits for the same deadlines with
// std::condition_variable::wait_until. Counters: lateness percentiles in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/time/perf_counter.h"
#include "foundation/timers/simple_timer.h"

namespace {

// One-shot timers are counted down by count, so this number is also what the last callback must
// reach before an iteration can end.
constexpr int kTimers = 1000;
constexpr uint32_t kDelayMs = 50;

// Sorts the caller's vector in place and needs at least one value, since size() - 1 would wrap on
// an empty one.
void ReportLateness(benchmark::State& state, std::vector<double>& lateness_us) {
  std::sort(lateness_us.begin(), lateness_us.end());
  // The index is cut to a whole number: five iterations of 1000 timers give 5000 values, so p99 is
  // 0.99 * 4999 = 4949.01, element 4949.
  auto at = [&](double share) { return lateness_us[static_cast<size_t>(share * static_cast<double>(lateness_us.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = lateness_us.back();
}

// A tick is 100 ns, so 25 ticks give 2.5 us.
double TicksToUs(uint64_t ticks) { return static_cast<double>(ticks) / 10.0; }

void BM_SimpleTimerLateness(benchmark::State& state) {
  std::vector<double> lateness_us;
  std::mutex mutex;
  std::condition_variable all_fired;
  for (auto _ : state) {
    std::vector<uint64_t> due(kTimers);
    std::vector<uint64_t> fired(kTimers);
    int count = 0;
    // Declared after the vectors and the count that the callbacks refer to, so the timers are
    // destroyed first.
    std::vector<std::unique_ptr<cmn::SimpleTimerCb>> timers;
    timers.reserve(kTimers);
    for (int i = 0; i < kTimers; ++i) {
      timers.push_back(std::make_unique<cmn::SimpleTimerCb>([&, i] {
        // Read before taking the lock, so waiting for other callbacks is not counted as lateness.
        // Each callback writes its own slot, and the mutex makes the write visible to the waiting
        // thread.
        fired[static_cast<size_t>(i)] = GetPerfCounter();
        std::lock_guard<std::mutex> lock(mutex);
        if (++count == kTimers) all_fired.notify_one();
      }));
    }
    for (int i = 0; i < kTimers; ++i) {
      // Taken just before Start, so the time spent arming the timer counts as lateness.
      due[static_cast<size_t>(i)] = PerfDeadlineAfterMs(kDelayMs);
      timers[static_cast<size_t>(i)]->Start(kDelayMs);
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      all_fired.wait(lock, [&] { return count == kTimers; });
    }
    for (int i = 0; i < kTimers; ++i) {
      // The ticks are unsigned, so a timer that fires early must not go below zero: fired 990 and
      // due 1000 gives 990 - 990 = 0.
      lateness_us.push_back(TicksToUs(fired[static_cast<size_t>(i)] - std::min(fired[static_cast<size_t>(i)], due[static_cast<size_t>(i)])));
    }
  }
  ReportLateness(state, lateness_us);
}
BENCHMARK(BM_SimpleTimerLateness)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ReferenceWaitUntilLateness(benchmark::State& state) {
  std::vector<double> lateness_us;
  std::mutex mutex;
  std::condition_variable cv;
  for (auto _ : state) {
    std::vector<uint64_t> due(kTimers);
    for (int i = 0; i < kTimers; ++i) due[static_cast<size_t>(i)] = PerfDeadlineAfterMs(kDelayMs);
    std::unique_lock<std::mutex> lock(mutex);
    for (uint64_t deadline : due) {
      // Turns 100 ns ticks into nanoseconds; the wait is right only while GetPerfCounter counts
      // from the epoch of steady_clock. The loop below repeats after an early wake-up and skips
      // the wait for a deadline already past.
      const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline * 100)};
      while (GetPerfCounter() < deadline) cv.wait_until(lock, until);
      const uint64_t now = GetPerfCounter();
      lateness_us.push_back(TicksToUs(now - deadline));
    }
  }
  ReportLateness(state, lateness_us);
}
BENCHMARK(BM_ReferenceWaitUntilLateness)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
