#include "foundation/crash/crash_signal_stack.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace {

// The crash handler formats its lines and the stack text (up to 128 frames of 259 bytes) on
// this stack; the pages are only committed when touched.
constexpr size_t kCrashStackSize = 256 * 1024;

// Owns the calling thread's alternate stack; switches it off and frees it when the thread ends.
class ThreadSignalStack {
 public:
  ThreadSignalStack() = default;
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  ~ThreadSignalStack() {
    if (_memory == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(_memory, kCrashStackSize);
  }

  void SetUp() noexcept {
    if (_memory != nullptr) return;
    void* memory = mmap(nullptr, kCrashStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kCrashStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, kCrashStackSize);
      return;
    }
    _memory = memory;
  }

 private:
  void* _memory = nullptr;
};

}  // namespace

void SetUpCrashSignalStack() noexcept {
#ifndef TREVANNA_SANITIZED
  thread_local ThreadSignalStack stack;
  stack.SetUp();
#endif
}
