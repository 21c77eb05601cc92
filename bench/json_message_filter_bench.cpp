// The duplicate filter on the receive path of a two-link client: every message id arrives twice
// (once per link), as a server posts it, beside a reference of the bare container work (a mutex,
// a hash set and a queue of ten ids) in the same run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "links/xchange/json_message_filter.h"

namespace {

void BM_FilterBothCopies(benchmark::State& state) {
  auto filter = Network::JsonMessageFilter::Create(1000, 10);
  uint32_t id = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter->IsDuplicate(id));
    benchmark::DoNotOptimize(filter->IsDuplicate(id));
    ++id;
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FilterBothCopies);

void BM_ReferenceSetAndQueue(benchmark::State& state) {
  std::mutex mutex;
  std::unordered_set<uint32_t> ids;
  std::deque<uint32_t> queue;
  uint32_t id = 1;
  for (auto _ : state) {
    for (int copy = 0; copy < 2; ++copy) {
      std::lock_guard<std::mutex> lock(mutex);
      if (ids.erase(id) == 0) {
        ids.insert(id);
        queue.push_back(id);
        if (queue.size() > 10) {
          ids.erase(queue.front());
          queue.pop_front();
        }
      }
    }
    ++id;
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ReferenceSetAndQueue);

}  // namespace
