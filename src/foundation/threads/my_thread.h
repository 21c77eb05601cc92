// A restartable thread object: a body (Run) with a priority level, a cooperative stop request
// and the capture of an exception that ends the body. One controlling thread calls Start,
// StopAndClose, SetPriority and the destructor of a given object; the body runs on the thread
// it starts. The flags are atomics; who waits for one to change sleeps on a condition variable.
//
// A derived class must stop its thread in its own destructor (Shutdown), while its part of the
// object still exists: once the derived destructor has run, Run no longer exists, so the base
// destructor can only check (debug builds assert) that no body is active any more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/threads/thread_priority.h"

namespace os {

class MyThread {
 public:
  MyThread() = default;
  MyThread(const MyThread&) = delete;
  MyThread& operator=(const MyThread&) = delete;
  virtual ~MyThread();

  // Starts the body on a new thread. When a body is still starting or running, or a stop is
  // still requested: with period 0 returns true at once and starts nothing; with any other
  // period waits until it has ended, then starts a new one. False when the object is being
  // destroyed or the system refused the thread.
  bool Start(uint32_t period_ms);
  // Requests a stop, waits until the body has ended, joins the thread and clears the request.
  // The poll period of the callers is not needed: the end of the body wakes the wait.
  void StopAndClose(uint32_t poll_period_ms);
  // Stores the level (0..6, see thread_priority.h). While a thread is alive the level is also
  // applied to it and the result is 1 on success, 0 when refused; with no live thread the
  // result is 0 and the level applies when the next thread starts.
  int SetPriority(int level);
  int GetPriority() const { return priority_.load(); }
  // The name the thread gives itself when it starts (the system keeps 15 bytes; "MyThread" when
  // none is set). Before Start.
  void SetName(std::string name) { name_ = std::move(name); }

  bool IsStarting() const { return starting_.load(); }
  bool IsRunning() const { return running_.load(); }
  bool IsStopRequested() const { return stop_requested_.load(); }
  // The value the last body returned.
  int32_t GetResult() const { return result_.load(); }
  // Whether the last body ended by an exception, and its message ("Unrecognized exception" for
  // one that is not a std::exception).
  bool ExceptionCaught() const { return exception_caught_.load(); }
  std::string GetExceptionText() const;
  // The system error code of the priority that the last thread could not take at its start
  // (0 when it took it).
  uint32_t GetPriorityError() const { return priority_error_.load(); }
  // The kernel id of the thread last started, 0 until it has begun.
  uint32_t GetThreadId() const { return tid_.load(); }

 protected:
  // The body. It returns when IsStopRequested() becomes true.
  virtual int32_t Run() = 0;
  // Ends the object's life as a thread: refuses further starts, requests a stop, waits for the
  // body and joins. Derived destructors call it first.
  void Shutdown();

 private:
  void ThreadProc(int startLevel);
  // Stores a flag and wakes the waits of the controlling thread.
  void SetFlag(std::atomic<bool>& flag, bool value);
  // Waits until no body is starting or running (and, with `stop_too`, no stop is requested).
  void WaitUntilIdle(bool stop_too);
  void Join();

  std::thread thread_;
  std::string name_;
  std::atomic<int> priority_{kPriorityNormal};
  std::atomic<bool> starting_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<bool> exception_caught_{false};
  std::atomic<int32_t> result_{0};
  std::atomic<uint32_t> priority_error_{0};
  std::atomic<uint32_t> tid_{0};
  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  mutable std::mutex text_mutex_;
  std::string exception_text_;
};

// A thread object that runs a function. Its owner provides the stop condition (the function
// has no access to the object; the owner can read IsStopRequested through its own pointer).
class MyThreadCb : public MyThread {
 public:
  explicit MyThreadCb(std::function<int32_t()> fn) : fn_(std::move(fn)) {}
  ~MyThreadCb() override { Shutdown(); }

 protected:
  // Calls the function; an empty one throws std::bad_function_call, which the thread records.
  int32_t Run() override { return fn_(); }

 private:
  std::function<int32_t()> fn_;
};

}  // namespace os
