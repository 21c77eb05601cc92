#pragma once
// Counts heap allocations thread by thread, for the tests that prove a real-time path allocates
// nothing in its steady state. A test program that links the library `trevanna_alloc_counter`
// has every allocation of the process pass through it: malloc, calloc, realloc and the aligned
// forms (and with them operator new) are replaced by counting forms over the C library's own; in
// the sanitizer builds, which keep their own allocator, the sanitizer's allocation hook counts
// instead. Outside a counting window the cost is one relaxed atomic load per allocation.
//
//   test_support::AllocationWindow window;          // counting starts
//   ... run the path ...
//   const auto threads = window.Stop();             // per thread: name, count, first stacks
//
// Threads are told apart by their kernel id and known by the name they have when the window
// stops (or, once ended, the name they had at their last counted allocation). The first few
// allocations of each thread keep their call stacks, so a failing test says where it allocated.
//
// The TLS library's allocations inside its own calls (the small work structures its record layer
// makes for every record read or written, which no setting avoids) are counted apart, so that a
// TLS path can be held to allocating nothing of its own while what the library adds is measured.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct ThreadAllocations {
  int tid = 0;
  std::string name;
  uint64_t count = 0;
  // Made by the TLS library inside its own calls; not in `count`.
  uint64_t tlsLibrary = 0;
  // Symbolised call stacks of the thread's first allocations in the window.
  std::vector<std::string> stacks;
};

// One counting window at a time in the process.
class AllocationWindow {
 public:
  // Clears the counters and starts counting.
  AllocationWindow();
  // Stops counting if Stop was not called.
  ~AllocationWindow();
  AllocationWindow(const AllocationWindow&) = delete;
  AllocationWindow& operator=(const AllocationWindow&) = delete;

  // Stops counting; the threads that allocated in the window, busiest first.
  std::vector<ThreadAllocations> Stop();
};

// The allocations of the calling thread from construction on; for work a test runs on its own
// thread (a push into a packet pipe stands for the link's socket thread). Inside a window only.
class ThisThreadAllocations {
 public:
  ThisThreadAllocations();
  uint64_t Count() const;

 private:
  uint64_t _start;
};

// The most heap bytes held at once from construction on, over what was held then: what a piece
// of work needs at its highest point (not the resident size, which keeps what the allocator kept
// from before). Every thread's allocations count, in usable bytes; a block allocated before and
// freed inside the window lowers the level. One at a time in the process, beside or without a
// counting window.
class AllocatedBytesPeak {
 public:
  AllocatedBytesPeak();
  ~AllocatedBytesPeak();
  AllocatedBytesPeak(const AllocatedBytesPeak&) = delete;
  AllocatedBytesPeak& operator=(const AllocatedBytesPeak&) = delete;

  // The highest level so far, in bytes above the start.
  uint64_t Peak() const;
};

// True when the TLS library took the functions that tell its allocations apart.
bool TlsLibraryAllocationsTold();

// The threads of `threads` whose names are in `names`, as lines "name (tid): count" followed by
// their stacks; empty when none of them allocated (the TLS library's allocations aside).
std::string DescribeAllocations(const std::vector<ThreadAllocations>& threads, const std::vector<std::string>& names);

}  // namespace test_support
