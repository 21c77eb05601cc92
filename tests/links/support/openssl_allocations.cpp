/*
 * Hands OpenSSL counting forms of malloc and realloc from a static initializer and counts the
 * calls made on one chosen thread; frees are not counted.
 */
#include "support/openssl_allocations.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace links_test {
namespace {

std::atomic<int> g_thread{0};
std::atomic<uint64_t> g_count{0};

void CountIfCounted() {
  // No thread has id 0, so nothing is counted until CountThread names one.
  if (g_thread.load(std::memory_order_relaxed) == static_cast<int>(gettid())) {
    g_count.fetch_add(1, std::memory_order_relaxed);
  }
}

void* CountingMalloc(size_t size, const char* /*file*/, int /*line*/) {
  CountIfCounted();
  return std::malloc(size);
}

void* CountingRealloc(void* memory, size_t size, const char* /*file*/, int /*line*/) {
  CountIfCounted();
  return std::realloc(memory, size);
}

void Free(void* memory, const char* /*file*/, int /*line*/) { std::free(memory); }

const bool g_installed = CRYPTO_set_mem_functions(CountingMalloc, CountingRealloc, Free) == 1;

}  // namespace

bool OpenSslAllocations::Installed() { return g_installed; }

void OpenSslAllocations::CountThread(int tid) {
  // Zeroed before the thread is set, so the new thread's first allocations are not wiped.
  g_count.store(0);
  g_thread.store(tid);
}

uint64_t OpenSslAllocations::Count() { return g_count.load(); }

}  // namespace links_test
