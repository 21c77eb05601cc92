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
  bool IsStarted() const { return started_.load(); }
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
  // What a thread runs at a time, kept by the thread between batches.
  struct Batch {
    std::vector<Task> tasks;
    std::vector<std::pair<int64_t, int64_t>> times;
  };
  // Idle workflows kept for reuse at most; more are freed.
  static constexpr size_t kSpareWorkflows = 16;

  void ThreadBody(uint32_t number, int32_t priority_kind);
  // Runs ready workflows and job queues until none is left; called and returns with the queue
  // mutex held.
  void RunReadyWorkflows(std::unique_lock<std::mutex>& lock, Batch& batch);
  // Runs the jobs of the first ready job queue; false when none is ready. Called and returns
  // with the queue mutex held.
  bool RunReadyJobQueue(std::unique_lock<std::mutex>& lock);
  // Puts a job queue at the end of the ready list; with the queue mutex held.
  void AppendReadyLocked(JobQueue& queue);
  // The workflow of `key`, a kept one or a new one when it has none; with the queue mutex held.
  Workflow& FindOrAddWorkflowLocked(WorkflowKey key);
  // Removes a workflow that has run dry, keeping it for reuse; with the queue mutex held.
  void RetireWorkflowLocked(WorkflowTable::iterator workflow);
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
  std::vector<WorkflowTable::node_type> spare_;  // retired workflows, tasks empty
  std::vector<WorkflowKey> ready_;  // workflows with tasks waiting, in the order they became ready
  // Job queues with jobs waiting and no thread on them, in the order they became ready.
  JobQueue* ready_queues_head_ = nullptr;
  JobQueue* ready_queues_tail_ = nullptr;
  std::condition_variable queue_idle_;  // a job queue became idle, or the pool stops
};

}  // namespace os
