// Ids and names of threads: the kernel thread id that log lines print, and the thread name that
// debuggers and ps show.
#pragma once

#include <cstdint>

// The kernel id of the calling thread (gettid), cached per thread.
uint32_t CurrentThreadId() noexcept;

// Names the calling thread; the system keeps the first 15 bytes. The thread starter names every
// thread it starts.
void SetCurrentThreadName(const char* name) noexcept;
