#pragma once
// A named pool of threads that runs tasks posted to workflows: the tasks of one workflow run one
// after another in posting order, different workflows run side by side, and a caller can wait
// until a workflow has no work left. The pool measures every task (in microseconds) and, once a
// minute, logs that statistic together with its event counters. Every operation may be called
// from any thread; Stop must not be called from one of the pool's own tasks. Once the pool has
// run a while, posting a task that fits a std::function's own room allocates nothing: workflows
// that run dry are kept for reuse, and so are the queues' and the threads' vectors (audio
// threads post their frames here).
//
// A workflow that a real-time thread feeds in its steady state is a job queue instead: its
// owner makes the queue and its jobs once, and posting a job allocates nothing (a task, a
// function object and its workflow's entry, would). Tasks can join a job queue too, where
// their order with its jobs matters.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

  // A piece of work its owner makes once and posts again and again. A job sits in one queue at
  // a time: it is posted again only once it has run (from its own Run, or after it).
  class Job {
   public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    virtual ~Job() = default;
    // Runs on a thread of the pool; must not throw.
    virtual void Run() = 0;
    // The pool is destroyed with the job still queued: it will not run.
    virtual void Drop() {}

   private:
    friend class BackgroundWorker;
    Job* next_ = nullptr;
  };

  // A workflow of jobs: they run one after another in posting order. Guarded by the pool's
  // queue mutex; its owner must keep it while jobs are queued or running, which KeepAlive
  // arranges for an owner held by a shared pointer.
  class JobQueue {
   public:
    JobQueue() = default;
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;
    // The queue holds `owner` (which contains it) from a post until it is idle again, so the
    // owner may be let go while its jobs still wait.
    void KeepAlive(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

   private:
    friend class BackgroundWorker;
    Job* head_ = nullptr;
    Job* tail_ = nullptr;
    JobQueue* next_ready_ = nullptr;
    bool ready_ = false;  // in the pool's ready list
    bool busy_ = false;   // a thread runs its jobs
    std::weak_ptr<void> owner_;
    std::shared_ptr<void> kept_;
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
  bool IsStarted() const;
  // Queues a task on the workflow. Dropped when the pool is not started or is stopping. The task
  // must be callable and must not throw (either ends the process).
  void Post(WorkflowKey key, Task task);
  // Queues a job on a job queue; allocates nothing. False (the job not queued) when the pool is
  // not started or is stopping.
  bool Post(JobQueue& queue, Job& job);
  // Queues a task on a job queue, behind its jobs; dropped as Post drops tasks.
  void Post(JobQueue& queue, Task task);
  // Blocks until the workflow has no task queued or running. Returns at once when the pool is
  // not started or is stopping, or the workflow has nothing to do; returns also when the pool is
  // stopped while tasks of the workflow are still queued.
  void Wait(WorkflowKey key);
  // The same for a job queue.
  void Wait(JobQueue& queue);
  // Wait for a job queue, at most until `deadline` (performance-counter ticks of the clock in
  // force, foundation::CurrentClock). True when the wait ended as Wait's would; false at the
  // deadline, with jobs of the queue still queued or running.
  bool WaitUntil(JobQueue& queue, uint64_t deadline);
  // Ends the threads: idle ones at once, busy ones once no runnable workflow is left. Tasks still
  // queued stay in their workflows (they run after a new Start and Post) and whoever waits for
  // such a workflow is released.
  void Stop();
  // Stop, waiting for the threads at most until `deadline` (ticks as for WaitUntil). A thread
  // still in a task then (a write to a disk that does not return) is left running on its own and
  // said in the debug log at level 0: it keeps the pool's state alive, so it may return from its
  // task at any time later, after this object is gone, and ends once nothing runnable is left.
  // Returns how many threads were left. The pool counts as stopped either way.
  size_t StopUntil(uint64_t deadline);
  // Adds 1 to a named counter, reported (and cleared) with the next minute report.
  void CountEvent(const std::wstring& counter_name);

  const std::wstring& GetName() const;

 private:
  // The state the threads share: held by this object and by every thread, so that a thread left
  // in a task by StopUntil outlives this object safely.
  class Pool;

  std::shared_ptr<Pool> pool_;
};

}  // namespace os
