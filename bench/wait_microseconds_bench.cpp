// How far past 1.5 ms a precise wait ends: WaitMicroseconds beside std::this_thread::sleep_for,
// 1000 waits each, reported as the median, 99th percentile and largest overshoot in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/time/wait_microseconds.h"

namespace {

constexpr int64_t kWaitUs = 1500;
constexpr int kCalls = 1000;

// Only the wait sits between the two clock reads; sorting and the percentiles come after the loop.
template <class Wait>
void MeasureOvershoot(benchmark::State& state, Wait wait) {
  std::vector<double> overshoot_us;
  overshoot_us.reserve(kCalls);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    wait();
    const auto took = std::chrono::steady_clock::now() - start;
    // A wait that took 1512.5 us is stored as 12.5; one that ended early would be stored as a
    // negative number.
    overshoot_us.push_back(std::chrono::duration<double, std::micro>(took).count() - kWaitUs);
  }
  std::sort(overshoot_us.begin(), overshoot_us.end());
  // With 1000 sorted samples, 0.50 reads index 500 and 0.99 index 990. The clamp keeps a q of 1
  // inside the vector, which must not be empty.
  auto at = [&](double q) {
    return overshoot_us[std::min(overshoot_us.size() - 1, static_cast<size_t>(q * overshoot_us.size()))];
  };
  state.counters["p50_overshoot_us"] = at(0.50);
  state.counters["p99_overshoot_us"] = at(0.99);
  state.counters["max_overshoot_us"] = overshoot_us.back();
}

void BM_WaitMicroseconds(benchmark::State& state) {
  MeasureOvershoot(state, [] { benchmark::DoNotOptimize(WaitMicroseconds(kWaitUs)); });
}

void BM_SleepFor(benchmark::State& state) {
  MeasureOvershoot(state, [] { std::this_thread::sleep_for(std::chrono::microseconds(kWaitUs)); });
}

// The fixed count matches the reserved size, so recording never reallocates. Real time is needed
// because CPU time leaves out the time a thread sleeps.
BENCHMARK(BM_WaitMicroseconds)->Iterations(kCalls)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SleepFor)->Iterations(kCalls)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
