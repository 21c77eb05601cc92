// Cost of counting into the metrics registry: a counter increment beside a plain relaxed
// std::atomic increment, and a labelled lookup (Family::Add of an existing label set: hash, find
// under the family mutex, reset) beside a std::unordered_map lookup by a string key. Both tables
// hold 100 entries.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/metrics/kinds/counter.h"
#include "foundation/metrics/registry.h"

namespace {

constexpr int kEntries = 100;

metrics::Labels LabelsOf(int i) { return {{"stream", std::to_string(i)}, {"direction", i % 2 ? "rx" : "tx"}}; }

void BM_MetricCounterIncrement(benchmark::State& state) {
  static metrics::Registry registry;
  static metrics::Counter& counter = registry.Add<metrics::Counter>("bench_events_total", "Events").Add({});
  for (auto _ : state) counter.Increment();
  benchmark::DoNotOptimize(counter.Value());
}

void BM_AtomicIncrement(benchmark::State& state) {
  static std::atomic<int64_t> value{0};
  for (auto _ : state) value.fetch_add(1, std::memory_order_relaxed);
  benchmark::DoNotOptimize(value.load());
}

void BM_MetricLabelledLookup(benchmark::State& state) {
  metrics::Registry registry;
  auto& family = registry.Add<metrics::Counter>("bench_packets_total", "Packets");
  std::vector<metrics::Labels> keys;
  for (int i = 0; i < kEntries; ++i) {
    keys.push_back(LabelsOf(i));
    family.Add(keys.back());
  }
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&family.Add(keys[at]));
    at = at + 1 == keys.size() ? 0 : at + 1;
  }
}

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, int64_t> table;
  std::vector<std::string> keys;
  for (int i = 0; i < kEntries; ++i) {
    keys.push_back("direction=" + std::string(i % 2 ? "rx" : "tx") + ",stream=" + std::to_string(i));
    table.emplace(keys.back(), 0);
  }
  size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&table.find(keys[at])->second);
    at = at + 1 == keys.size() ? 0 : at + 1;
  }
}

}  // namespace

BENCHMARK(BM_MetricCounterIncrement)->Threads(1)->Threads(4);
BENCHMARK(BM_AtomicIncrement)->Threads(1)->Threads(4);
BENCHMARK(BM_MetricLabelledLookup);
BENCHMARK(BM_UnorderedMapLookup);
