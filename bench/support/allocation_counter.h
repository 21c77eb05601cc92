#pragma once
// Counts every heap allocation of a benchmark program (it replaces operator new), so that a
// benchmark can report its allocations per iteration. Link allocation_counter.cpp into the
// program.

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench_support {

// Allocations made so far, on every thread.
uint64_t AllocationCount() noexcept;
// Allocations made so far by the calling thread: what a benchmark's own calls allocate, apart from
// the test peers that run in the same program.
uint64_t ThisThreadAllocationCount() noexcept;

// The allocations per iteration of `state` since the count was `before`.
inline double AllocationsPerIteration(uint64_t before, const benchmark::State& state) {
  return static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
}

}  // namespace bench_support
