/*
 * Both StartThread overloads go through Start, whose lambda does the setup on the new thread
 * itself and then runs the body. A refused priority is kept in a thread-local, so only the thread
 * it concerns can read it.
 */
#include "foundation/threads/thread_starter.h"

#include <unistd.h>

#include <atomic>
#include <utility>

#include "foundation/crash/crash_signal_stack.h"
#include "foundation/threads/thread_id.h"
#include "foundation/threads/thread_priority.h"

namespace os {
namespace {

// Passing -1 to the public overload has the same effect as giving no level.
constexpr int kInheritedPriority = -1;

thread_local uint32_t t_priorityError = 0;
std::atomic<void (*)(const char*)> g_startHook{nullptr};

std::thread Start(std::string name, int priorityLevel, std::function<void()> body) {
  return std::thread([name = std::move(name), priorityLevel, body = std::move(body)] {
    SetUpCrashSignalStack();
    SetCurrentThreadName(name.c_str());
    // Done before the hook and the body, so both can already read the result.
    if (priorityLevel != kInheritedPriority) t_priorityError = ApplyThreadPriorityLevel(gettid(), priorityLevel);
    if (void (*hook)(const char*) = g_startHook.load()) hook(name.c_str());
    body();
  });
}

}  // namespace

std::thread StartThread(std::string name, std::function<void()> body) {
  return Start(std::move(name), kInheritedPriority, std::move(body));
}

std::thread StartThread(std::string name, int priorityLevel, std::function<void()> body) {
  return Start(std::move(name), priorityLevel, std::move(body));
}

uint32_t StartPriorityError() noexcept { return t_priorityError; }

void SetThreadStartHookForTest(void (*hook)(const char* name)) noexcept { g_startHook.store(hook); }

}  // namespace os
