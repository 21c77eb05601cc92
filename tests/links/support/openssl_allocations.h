#pragma once
// Counts what the TLS library allocates inside its own calls on one thread, so that a test of a
// TLS path can tell the library's allocations (its record writer's and reader's small work
// structures, made on every SSL_write and SSL_read) from those of our code around it. The
// counting functions are handed to the library before main, as it takes them only ahead of its
// first allocation; they pass every request on to the C library's allocator.

#include <cstdint>

namespace links_test {

class OpenSslAllocations {
 public:
  // True when the library took the counting functions.
  static bool Installed();
  // Counts from now on (from 0) the library's allocations on the thread of kernel id `tid`.
  static void CountThread(int tid);
  // The allocations counted since CountThread.
  static uint64_t Count();
};

}  // namespace links_test
