// The sync manager's own thread at 48000 Hz with steps of 480 (a tick every 10 ms): how far each
// tick lands from its 10 ms interval (p50/p99 jitter in microseconds) and the CPU time its thread
// spends per tick, waking and sleeping included, beside a bare thread that sleeps to absolute
// 10 ms deadlines with clock_nanosleep. Both run at normal priority. The bare thread's CPU per
// tick is what the machine charges for one wake-up: on a virtual machine it can be far more than
// the tick's own work.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/threads/thread_priority.h"
#include "net/sync/sync_manager_interface.h"

namespace {

constexpr int kTicks = 200;
constexpr int64_t kIntervalNs = 10'000'000;

int64_t ReadNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Collects the arrival time of each tick, and the ticking thread's CPU time at the first and the
// last, until it has enough.
class TickTimes {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_times.size() == kTicks + 1) return;
    _times.push_back(ReadNs(CLOCK_MONOTONIC));
    if (_times.size() == 1) _firstCpuNs = ReadNs(CLOCK_THREAD_CPUTIME_ID);
    if (_times.size() == kTicks + 1) {
      _lastCpuNs = ReadNs(CLOCK_THREAD_CPUTIME_ID);
      _done.notify_all();
    }
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(_mutex);
    _done.wait(lock, [this] { return _times.size() == kTicks + 1; });
  }
  void Report(benchmark::State& state) {
    std::vector<int64_t> jitter;
    for (size_t i = 1; i < _times.size(); ++i) jitter.push_back(std::llabs(_times[i] - _times[i - 1] - kIntervalNs));
    std::sort(jitter.begin(), jitter.end());
    state.counters["jitter_p50_us"] = static_cast<double>(jitter[jitter.size() / 2]) / 1000.0;
    state.counters["jitter_p99_us"] = static_cast<double>(jitter[jitter.size() * 99 / 100]) / 1000.0;
    state.counters["jitter_max_us"] = static_cast<double>(jitter.back()) / 1000.0;
    state.counters["cpu_per_tick_us"] = static_cast<double>(_lastCpuNs - _firstCpuNs) / kTicks / 1000.0;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _done;
  std::vector<int64_t> _times;
  int64_t _firstCpuNs = 0;
  int64_t _lastCpuNs = 0;
};

class TimingTarget : public Network::ISyncTarget {
 public:
  explicit TimingTarget(TickTimes& times) : _times(times) {}
  void OnSync(Network::ISyncSource*, int64_t, uint32_t) override { _times.Add(); }

 private:
  TickTimes& _times;
};

void BM_SyncManagerOwnThread(benchmark::State& state) {
  os::SetRealtimeSchedulingEnabled(false);
  TickTimes times;
  TimingTarget target(times);
  for (auto _ : state) {
    const auto manager = Network::ISyncManager::Create(L"Bench", false);
    manager->AddTarget(&target);
    if (!manager->SetSyncFreq(48000, 480).IsOk() || !manager->Start().IsOk()) state.SkipWithError("start failed");
    times.Wait();
    (void)manager->Stop();
  }
  times.Report(state);
}
BENCHMARK(BM_SyncManagerOwnThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareAbsoluteSleep(benchmark::State& state) {
  TickTimes times;
  for (auto _ : state) {
    std::thread ticker([&] {
      timespec deadline{};
      clock_gettime(CLOCK_MONOTONIC, &deadline);
      for (int i = 0; i <= kTicks; ++i) {
        times.Add();
        deadline.tv_nsec += kIntervalNs;
        if (deadline.tv_nsec >= 1'000'000'000) {
          deadline.tv_nsec -= 1'000'000'000;
          ++deadline.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
      }
    });
    times.Wait();
    ticker.join();
  }
  times.Report(state);
}
BENCHMARK(BM_BareAbsoluteSleep)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
