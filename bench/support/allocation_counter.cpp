/*
 * Replaces the global operator new and delete with malloc and free, counting each request once for
 * the program and once for the calling thread.
 */
#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_allocations{0};
thread_local uint64_t t_allocations = 0;

}  // namespace

namespace bench_support {

uint64_t AllocationCount() noexcept { return g_allocations.load(std::memory_order_relaxed); }

uint64_t ThisThreadAllocationCount() noexcept { return t_allocations; }

}  // namespace bench_support

// The replacement pairs malloc with free throughout, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // Relaxed order is enough for a bare count that publishes no other data.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  ++t_allocations;
  // malloc(0) may return null, which would look like failure here, so an empty request asks for
  // one byte.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
