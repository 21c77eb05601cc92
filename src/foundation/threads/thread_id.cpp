/*
 * Reads the kernel id of the calling thread and sets its name.
 */
#include "foundation/threads/thread_id.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>

uint32_t CurrentThreadId() noexcept {
  thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

void SetCurrentThreadName(const char* name) noexcept {
  char shortened[16];
  std::strncpy(shortened, name, sizeof shortened - 1);
  // strncpy writes no terminator when the name fills all 15 bytes.
  shortened[sizeof shortened - 1] = '\0';
  pthread_setname_np(pthread_self(), shortened);
}
