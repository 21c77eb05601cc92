// The one way the program starts a thread. The new thread first names itself, gets its crash
// signal stack (so that a stack overflow still writes its crash line) and takes its priority,
// then runs the body. Usage:
//
//   _writer = os::StartThread("KvsFiler", [this] { WriterLoop(); });          // keeps the priority
//   _loop = os::StartThread("NetLoop", os::kPriorityTimeCritical, [this] { Loop(); });
//   ...
//   _writer.join();
//
// The returned std::thread belongs to the caller, who joins it (or detaches it) as usual. A body
// that asked for a priority reads the refusal, if any, with os::StartPriorityError().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace os {

// Starts `body` on a new thread named `name` (the system keeps its first 15 bytes) that runs at
// the priority of the thread that starts it. Throws std::system_error when the system refuses
// the thread, as std::thread does.
std::thread StartThread(std::string name, std::function<void()> body);

// The same, at a priority level of thread_priority.h. A refused level is not fatal: the thread
// runs on at its inherited priority and StartPriorityError() tells why.
std::thread StartThread(std::string name, int priorityLevel, std::function<void()> body);

// On a thread started with a priority level: 0 when the level was taken, else the system error
// code of the refusal. 0 on any other thread.
uint32_t StartPriorityError() noexcept;

// Tests only: a function that every thread started from now on calls with its name, after its
// setup and before its body (nullptr: none).
void SetThreadStartHookForTest(void (*hook)(const char* name)) noexcept;

}  // namespace os
