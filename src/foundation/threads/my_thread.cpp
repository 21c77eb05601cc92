#include "foundation/threads/my_thread.h"

#include <cassert>
#include <exception>
#include <system_error>

#include "foundation/threads/thread_id.h"
#include "foundation/threads/thread_starter.h"

namespace os {
MyThread::~MyThread() {
  // A derived class that starts a thread calls Shutdown in its own destructor; by now Run is
  // gone, so an active body here would call into a destroyed object.
  assert(!starting_.load() && !running_.load() && "derived destructor must call Shutdown()");
  Shutdown();
}

void MyThread::Shutdown() {
  destroyed_.store(true);
  stop_requested_.store(true);
  WaitUntilIdle(false);
  Join();
  SetFlag(stop_requested_, false);
}

bool MyThread::Start(uint32_t period_ms) {
  if (destroyed_.load()) return false;
  if (starting_.load() || running_.load() || stop_requested_.load()) {
    if (period_ms == 0) return true;
    WaitUntilIdle(true);
  }
  Join();
  if (destroyed_.load()) return false;
  tid_.store(0);
  starting_.store(true);
  try {
    const int level = priority_.load();
    thread_ = StartThread(name_.empty() ? "MyThread" : name_, level, [this, level] { ThreadProc(level); });
  } catch (const std::system_error&) {
    SetFlag(starting_, false);
    return false;
  }
  return true;
}

void MyThread::StopAndClose(uint32_t /*poll_period_ms*/) {
  stop_requested_.store(true);
  WaitUntilIdle(false);
  Join();
  SetFlag(stop_requested_, false);
}

int MyThread::SetPriority(int level) {
  priority_.store(level);
  // The thread applies the stored level itself when it starts; a live thread gets it here.
  const uint32_t tid = tid_.load();
  if (tid == 0 || !(starting_.load() || running_.load())) return 0;
  return ApplyThreadPriorityLevel(static_cast<pid_t>(tid), level) == 0 ? 1 : 0;
}

std::string MyThread::GetExceptionText() const {
  std::lock_guard<std::mutex> lock(text_mutex_);
  return exception_text_;
}

void MyThread::ThreadProc(int startLevel) {
  const uint32_t tid = CurrentThreadId();
  tid_.store(tid);
  // A level set while the thread was being made applies now; SetPriority saw no thread yet.
  const int level = priority_.load();
  priority_error_.store(level == startLevel ? StartPriorityError()
                                            : ApplyThreadPriorityLevel(static_cast<pid_t>(tid), level));

  exception_caught_.store(false);
  {
    std::lock_guard<std::mutex> lock(text_mutex_);
    exception_text_.clear();
  }
  running_.store(true);
  starting_.store(false);
  try {
    result_.store(Run());
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(text_mutex_);
    exception_text_ = e.what();
    exception_caught_.store(true);
  } catch (...) {
    std::lock_guard<std::mutex> lock(text_mutex_);
    exception_text_ = "Unrecognized exception";
    exception_caught_.store(true);
  }
  SetFlag(running_, false);
}

void MyThread::SetFlag(std::atomic<bool>& flag, bool value) {
  {
    // Stored under the mutex, so that a waiter cannot test the old value and then miss the wake.
    std::lock_guard<std::mutex> lock(state_mutex_);
    flag.store(value);
  }
  state_changed_.notify_all();
}

void MyThread::WaitUntilIdle(bool stop_too) {
  std::unique_lock<std::mutex> lock(state_mutex_);
  state_changed_.wait(lock, [this, stop_too] {
    return !starting_.load() && !running_.load() && !(stop_too && stop_requested_.load());
  });
}

void MyThread::Join() {
  if (!thread_.joinable()) return;
  // A body that stops or restarts its own thread object cannot wait for itself.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace os
