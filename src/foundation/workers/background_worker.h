#pragma once
// A named pool of threads that runs tasks posted to workflows: the tasks of one workflow run one
// after another in posting order, different workflows run side by side, and a caller can wait
// until a workflow has no work left. The pool measures every task (in microseconds) and, once a
// minute, logs that statistic together with its event counters. Every operation may be called
// from any thread; Stop must not be called from one of the pool's own tasks.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/statistics/interval_statistic.h"
#include "foundation/statistics/minute_period.h"

namespace os {

class BackgroundWorker {
 public:
  using Task = std::function<void()>;
  // Identifies a workflow by address: callers use the address of the object that owns the work.
  using WorkflowKey = const void*;

  // Shared between a workflow and the callers waiting for it; `done` is guarded by the pool's
  // queue mutex.
  struct WaitHandle {
    std::condition_variable cv;
    bool done = false;
  };

  explicit BackgroundWorker(std::wstring name);
  // Stops the pool, then discards workflows with their pending tasks.
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // Starts `thread_count` threads at the priority kind (0 normal, 1 highest, 2 time-critical);
  // `priority_value` is accepted for the callers' sake and not used here. Nothing when already
  // started. Throws std::system_error when a thread cannot be created (the threads made before
  // stay and the pool counts as started).
  void Start(uint64_t thread_count, int32_t priority_kind, int32_t priority_value);
  bool IsStarted() const { return started_.load(); }
  // Queues a task on the workflow. Dropped when the pool is not started or is stopping. The task
  // must be callable and must not throw (either ends the process).
  void Post(WorkflowKey key, Task task);
  // Blocks until the workflow has no task queued or running. Returns at once when the pool is
  // not started or is stopping, or the workflow has nothing to do; returns also when the pool is
  // stopped while tasks of the workflow are still queued.
  void Wait(WorkflowKey key);
  // Ends the threads: idle ones at once, busy ones once no runnable workflow is left. Tasks still
  // queued stay in their workflows (they run after a new Start and Post) and whoever waits for
  // such a workflow is released.
  void Stop();
  // Adds 1 to a named counter, reported (and cleared) with the next minute report.
  void CountEvent(const std::wstring& counter_name);

  const std::wstring& GetName() const { return name_; }

 private:
  struct Workflow {
    bool busy = false;
    std::vector<Task> tasks;
    std::shared_ptr<WaitHandle> wait_handle;
  };
  using WorkflowTable = std::unordered_map<WorkflowKey, Workflow>;

  void ThreadBody(uint32_t number, int32_t priority_kind);
  // Runs ready workflows until none is left; called and returns with the queue mutex held.
  void RunReadyWorkflows(std::unique_lock<std::mutex>& lock);
  // The minute report: the task statistic and the event counters; with the queue mutex held.
  void ReportIfNewMinuteLocked();
  void ReleaseWaitersLocked(Workflow& workflow);

  const std::wstring name_;
  IntervalStatistic statistic_;
  MinutePeriod minute_{1};

  std::mutex counters_mutex_;  // taken after queue_mutex_ when both are held
  std::map<std::wstring, uint32_t> counters_;

  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> work_available_{false};

  std::mutex start_mutex_;
  std::vector<std::thread> threads_;

  std::mutex queue_mutex_;
  std::condition_variable idle_;
  WorkflowTable workflows_;
  std::deque<WorkflowKey> ready_;  // workflows with tasks waiting, in the order they became ready
};

}  // namespace os
