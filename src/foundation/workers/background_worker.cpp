#include "foundation/workers/background_worker.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/err_info.h"
#include "foundation/statistics/interval_statistic.h"
#include "foundation/statistics/minute_period.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "foundation/threads/thread_priority.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "platform/win32_error.h"

namespace os {
namespace {

// A task that throws, or an empty one, ends the process here.
void RunTask(const BackgroundWorker::Task& task) noexcept { task(); }

// A task in a job queue: made for one run, deleted after it.
class TaskJob final : public BackgroundWorker::Job {
 public:
  explicit TaskJob(BackgroundWorker::Task task) : task_(std::move(task)) {}
  void Run() override {
    RunTask(task_);
    delete this;
  }
  void Drop() override { delete this; }

 private:
  BackgroundWorker::Task task_;
};

}  // namespace

class BackgroundWorker::Pool : public std::enable_shared_from_this<Pool> {
 public:
  explicit Pool(std::wstring name);

  void Start(uint64_t thread_count, int32_t priority_kind);
  void Post(WorkflowKey key, Task task);
  bool Post(JobQueue& queue, Job& job);
  void Wait(WorkflowKey key);
  void Wait(JobQueue& queue);
  bool WaitUntil(JobQueue& queue, uint64_t deadline);
  void Stop();
  size_t StopUntil(uint64_t deadline);
  void CountEvent(const std::wstring& counter_name);
  // The job queues still waiting let go of their owners; their jobs never run.
  void DropQueuedJobs();

  const std::wstring name_;
  std::atomic<bool> started_{false};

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
  // Where a thread of the pool is, guarded by the queue mutex; shared with the thread, which
  // may outlive its entry when it is left running.
  struct ThreadState {
    bool in_task = false;  // running a task or job, without the lock
    bool ended = false;    // its body has returned
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<ThreadState> state;
  };
  // Idle workflows kept for reuse at most; more are freed.
  static constexpr size_t kSpareWorkflows = 16;

  void ThreadBody(uint32_t number, int32_t priority_kind, ThreadState& state);
  // Runs ready workflows and job queues until none is left; called and returns with the queue
  // mutex held.
  void RunReadyWorkflows(std::unique_lock<std::mutex>& lock, Batch& batch, ThreadState& state);
  // Runs the jobs of the first ready job queue; false when none is ready. Called and returns
  // with the queue mutex held.
  bool RunReadyJobQueue(std::unique_lock<std::mutex>& lock, ThreadState& state);
  // Notes whether the thread runs a task; with the queue mutex held.
  void SetInTaskLocked(ThreadState& state, bool in_task);
  // Puts a job queue at the end of the ready list; with the queue mutex held.
  void AppendReadyLocked(JobQueue& queue);
  // The workflow of `key`, a kept one or a new one when it has none; with the queue mutex held.
  Workflow& FindOrAddWorkflowLocked(WorkflowKey key);
  // Removes a workflow that has run dry, keeping it for reuse; with the queue mutex held.
  void RetireWorkflowLocked(WorkflowTable::iterator workflow);
  // The minute report: the task statistic and the event counters; with the queue mutex held.
  void ReportIfNewMinuteLocked();
  void ReleaseWaitersLocked(Workflow& workflow);
  // Whether a wait for the job queue is over: nothing of it is queued or running, or the pool
  // does not run; with the queue mutex held.
  bool IsIdleLocked(const JobQueue& queue) const;
  // After the threads are gone: the pool is stopped, and nobody waits for queued work for ever.
  void FinishStop();

  IntervalStatistic statistic_;
  MinutePeriod minute_{1};

  std::mutex counters_mutex_;  // taken after queue_mutex_ when both are held
  std::map<std::wstring, uint32_t> counters_;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> work_available_{false};

  std::mutex start_mutex_;
  std::vector<Worker> threads_;

  std::mutex queue_mutex_;
  std::condition_variable idle_;
  WorkflowTable workflows_;
  std::vector<WorkflowTable::node_type> spare_;  // retired workflows, tasks empty
  std::vector<WorkflowKey> ready_;  // workflows with tasks waiting, in the order they became ready
  // Job queues with jobs waiting and no thread on them, in the order they became ready.
  JobQueue* ready_queues_head_ = nullptr;
  JobQueue* ready_queues_tail_ = nullptr;
  std::condition_variable queue_idle_;  // a job queue became idle, or the pool stops
  std::condition_variable thread_ended_;
};

BackgroundWorker::BackgroundWorker(std::wstring name) : pool_(std::make_shared<Pool>(std::move(name))) {}

BackgroundWorker::~BackgroundWorker() {
  pool_->Stop();
  pool_->DropQueuedJobs();
}

void BackgroundWorker::Start(uint64_t thread_count, int32_t priority_kind, int32_t priority_value) {
  (void)priority_value;  // the platform's priority call has no use for it
  pool_->Start(thread_count, priority_kind);
}

bool BackgroundWorker::IsStarted() const { return pool_->started_.load(); }

void BackgroundWorker::Post(WorkflowKey key, Task task) { pool_->Post(key, std::move(task)); }

bool BackgroundWorker::Post(JobQueue& queue, Job& job) { return pool_->Post(queue, job); }

void BackgroundWorker::Post(JobQueue& queue, Task task) {
  auto* job = new TaskJob(std::move(task));
  if (!Post(queue, *job)) delete job;
}

void BackgroundWorker::Wait(WorkflowKey key) { pool_->Wait(key); }

void BackgroundWorker::Wait(JobQueue& queue) { pool_->Wait(queue); }

bool BackgroundWorker::WaitUntil(JobQueue& queue, uint64_t deadline) { return pool_->WaitUntil(queue, deadline); }

void BackgroundWorker::Stop() { pool_->Stop(); }

size_t BackgroundWorker::StopUntil(uint64_t deadline) { return pool_->StopUntil(deadline); }

void BackgroundWorker::CountEvent(const std::wstring& counter_name) { pool_->CountEvent(counter_name); }

const std::wstring& BackgroundWorker::GetName() const { return pool_->name_; }

BackgroundWorker::Pool::Pool(std::wstring name)
    : name_(std::move(name)), statistic_(L"STATISTICS: BgWorker: " + name_ + L" (mks)") {
  // Counter ticks print as microseconds.
  statistic_.Setup(1, 1'000'000.0 / static_cast<double>(GetPerfFrequency()));
  spare_.reserve(kSpareWorkflows);
}

void BackgroundWorker::Pool::DropQueuedJobs() {
  std::vector<std::shared_ptr<void>> owners;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    while (JobQueue* queue = ready_queues_head_) {
      ready_queues_head_ = queue->next_ready_;
      queue->ready_ = false;
      for (Job* job = std::exchange(queue->head_, nullptr); job != nullptr;) {
        Job* next = std::exchange(job->next_, nullptr);
        job->Drop();
        job = next;
      }
      queue->tail_ = nullptr;
      owners.push_back(std::move(queue->kept_));
    }
    ready_queues_tail_ = nullptr;
  }
}

void BackgroundWorker::Pool::Start(uint64_t thread_count, int32_t priority_kind) {
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (started_.load()) return;
  started_.store(true);
  stopping_.store(false);
  threads_.reserve(static_cast<size_t>(thread_count));
  for (uint64_t i = 0; i < thread_count; ++i) {
    const auto number = static_cast<uint32_t>(i);
    auto state = std::make_shared<ThreadState>();
    // The thread holds the pool: one left running by StopUntil may outlive the BackgroundWorker.
    std::thread thread = StartThread("BgWorker " + std::to_string(number), PriorityLevelOfKind(priority_kind),
                                     [pool = shared_from_this(), number, priority_kind, state] {
                                       pool->ThreadBody(number, priority_kind, *state);
                                     });
    threads_.push_back(Worker{std::move(thread), std::move(state)});
  }
}

void BackgroundWorker::Pool::Post(WorkflowKey key, Task task) {
  if (!started_.load() || stopping_.load()) return;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  Workflow& workflow = FindOrAddWorkflowLocked(key);
  if (workflow.tasks.empty()) ready_.push_back(key);
  workflow.tasks.push_back(std::move(task));
  if (!workflow.busy) {
    work_available_.store(true);
    idle_.notify_one();
  }
}

BackgroundWorker::Pool::Workflow& BackgroundWorker::Pool::FindOrAddWorkflowLocked(WorkflowKey key) {
  const auto found = workflows_.find(key);
  if (found != workflows_.end()) return found->second;
  if (spare_.empty()) return workflows_[key];
  WorkflowTable::node_type node = std::move(spare_.back());
  spare_.pop_back();
  node.key() = key;
  return workflows_.insert(std::move(node)).position->second;
}

void BackgroundWorker::Pool::RetireWorkflowLocked(WorkflowTable::iterator workflow) {
  WorkflowTable::node_type node = workflows_.extract(workflow);
  node.mapped().busy = false;
  node.mapped().wait_handle.reset();
  if (spare_.size() < kSpareWorkflows) spare_.push_back(std::move(node));
}

bool BackgroundWorker::Pool::Post(JobQueue& queue, Job& job) {
  if (!started_.load() || stopping_.load()) return false;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  job.next_ = nullptr;
  if (queue.tail_ != nullptr) {
    queue.tail_->next_ = &job;
  } else {
    queue.head_ = &job;
  }
  queue.tail_ = &job;
  // Idle until now: it holds its owner from here, and joins the ready list unless a thread is on
  // it (which then finds the job when its run ends).
  if (!queue.kept_) queue.kept_ = queue.owner_.lock();
  if (!queue.busy_ && !queue.ready_) {
    AppendReadyLocked(queue);
    work_available_.store(true);
    idle_.notify_one();
  }
  return true;
}

void BackgroundWorker::Pool::AppendReadyLocked(JobQueue& queue) {
  queue.ready_ = true;
  queue.next_ready_ = nullptr;
  if (ready_queues_tail_ != nullptr) {
    ready_queues_tail_->next_ready_ = &queue;
  } else {
    ready_queues_head_ = &queue;
  }
  ready_queues_tail_ = &queue;
}

bool BackgroundWorker::Pool::IsIdleLocked(const JobQueue& queue) const {
  return !started_.load() || stopping_.load() || (!queue.busy_ && queue.head_ == nullptr);
}

void BackgroundWorker::Pool::Wait(JobQueue& queue) {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  queue_idle_.wait(lock, [&] { return IsIdleLocked(queue); });
}

bool BackgroundWorker::Pool::WaitUntil(JobQueue& queue, uint64_t deadline) {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  return foundation::CurrentClock().WaitUntil(lock, queue_idle_, deadline, [&] { return IsIdleLocked(queue); });
}

void BackgroundWorker::Pool::Wait(WorkflowKey key) {
  if (!started_.load() || stopping_.load()) return;
  std::unique_lock<std::mutex> lock(queue_mutex_);
  // Again under the mutex: a Stop that has already released the waiters must not be missed.
  if (!started_.load() || stopping_.load()) return;
  const auto found = workflows_.find(key);
  if (found == workflows_.end()) return;
  Workflow& workflow = found->second;
  if (workflow.busy || !workflow.tasks.empty()) {
    if (!workflow.wait_handle) {
      workflow.wait_handle = std::make_shared<WaitHandle>();
    } else {
      workflow.wait_handle->done = false;
    }
    const std::shared_ptr<WaitHandle> handle = workflow.wait_handle;
    handle->cv.wait(lock, [&handle] { return handle->done; });
    return;
  }
  // An idle, empty workflow should have been removed by the worker that ran its last batch.
  const std::wstring line = std::wstring(L"ASSERT(") + L"!L\"Workflow should have been deleted in the worker thread\"" +
                            L") Method=" + L"os::BackgroundWorker::Wait" + L" File='" +
                            Utf8ToWide(__FILE__) + L"' Line=" + std::to_wstring(__LINE__);
  LogWrite(GetEnvironmentDebugLog(), 0, line);
  workflows_.erase(found);
}

void BackgroundWorker::Pool::Stop() {
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    idle_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(start_mutex_);
    for (Worker& worker : threads_) worker.thread.join();
    threads_.clear();
    started_.store(false);
  }
  FinishStop();
}

size_t BackgroundWorker::Pool::StopUntil(uint64_t deadline) {
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    idle_.notify_all();
  }
  size_t left = 0;
  {
    std::lock_guard<std::mutex> start(start_mutex_);
    std::vector<bool> ended;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      foundation::CurrentClock().WaitUntil(lock, thread_ended_, deadline, [this] {
        return std::all_of(threads_.begin(), threads_.end(), [](const Worker& worker) { return worker.state->ended; });
      });
      // A thread outside a task ends (or takes its next one) at once: only one in a task is left.
      thread_ended_.wait(lock, [this] {
        return std::all_of(threads_.begin(), threads_.end(),
                           [](const Worker& worker) { return worker.state->ended || worker.state->in_task; });
      });
      for (const Worker& worker : threads_) ended.push_back(worker.state->ended);
    }
    const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
    for (size_t i = 0; i < threads_.size(); ++i) {
      if (ended[i]) {
        threads_[i].thread.join();
        continue;
      }
      // Stuck in a task: what it uses is held by the thread itself, so it may go on alone.
      threads_[i].thread.detach();
      ++left;
      LogWrite(log, 0,
               FormatWString(L"BgWorker: %ls: Thread %02u: Left running: a task has not returned in time",
                             name_.c_str(), static_cast<uint32_t>(i)));
    }
    threads_.clear();
    started_.store(false);
  }
  FinishStop();
  return left;
}

void BackgroundWorker::Pool::FinishStop() {
  // No thread is left to finish what is still queued: nobody may wait for it for ever.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  for (auto& entry : workflows_) ReleaseWaitersLocked(entry.second);
  queue_idle_.notify_all();
}

void BackgroundWorker::Pool::CountEvent(const std::wstring& counter_name) {
  std::lock_guard<std::mutex> lock(counters_mutex_);
  ++counters_[counter_name];
}

void BackgroundWorker::Pool::ReleaseWaitersLocked(Workflow& workflow) {
  if (!workflow.wait_handle) return;
  workflow.wait_handle->done = true;
  workflow.wait_handle->cv.notify_all();
  // Later waiters get a handle of their own, so a late wake-up of these cannot be undone.
  workflow.wait_handle.reset();
}

void BackgroundWorker::Pool::ThreadBody(uint32_t number, int32_t priority_kind, ThreadState& state) {
  const uint32_t error = PriorityLevelOfKind(priority_kind) < 0 ? platform::kErrorInvalidParameter : StartPriorityError();
  if (error != 0) {
    // Left unhandled, so that it is logged; the thread goes on at its old priority.
    ErrInfo failed = ERR_INFO("os::BackgroundWorker::RealtimeThreadBody");
    failed.SetSystemError(error, kRealtimePriorityErrorText);
  }
  const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  LogWrite(log, 1, FormatWString(L"BgWorker: %ls: Thread %02u: Started", name_.c_str(), number));

  Batch batch;
  std::unique_lock<std::mutex> lock(queue_mutex_);
  while (!stopping_.load()) {
    idle_.wait(lock, [this] { return work_available_.load() || stopping_.load(); });
    if (stopping_.load()) break;
    RunReadyWorkflows(lock, batch, state);
  }
  lock.unlock();
  LogWrite(log, 1, FormatWString(L"BgWorker: %ls: Thread %02u: Ended", name_.c_str(), number));
  lock.lock();
  state.ended = true;
  thread_ended_.notify_all();
}

bool BackgroundWorker::Pool::RunReadyJobQueue(std::unique_lock<std::mutex>& lock, ThreadState& state) {
  JobQueue* queue = ready_queues_head_;
  if (queue == nullptr) return false;
  ready_queues_head_ = queue->next_ready_;
  if (ready_queues_head_ == nullptr) ready_queues_tail_ = nullptr;
  queue->ready_ = false;
  queue->busy_ = true;
  Job* job = std::exchange(queue->head_, nullptr);
  queue->tail_ = nullptr;
  while (job != nullptr) {
    // Read before the run: a job may post itself again from Run.
    Job* next = std::exchange(job->next_, nullptr);
    SetInTaskLocked(state, true);
    lock.unlock();
    const int64_t start = static_cast<int64_t>(GetPerfCounter());
    job->Run();
    const int64_t end = static_cast<int64_t>(GetPerfCounter());
    lock.lock();
    SetInTaskLocked(state, false);
    statistic_.AddStep(start, end);
    job = next;
  }
  ReportIfNewMinuteLocked();
  queue->busy_ = false;
  if (queue->head_ != nullptr) {
    // Posted while the jobs ran.
    AppendReadyLocked(*queue);
    return true;
  }
  queue_idle_.notify_all();
  // Its owner may go with this, the queue inside it: released outside the lock, untouched after.
  std::shared_ptr<void> owner = std::move(queue->kept_);
  lock.unlock();
  owner.reset();
  lock.lock();
  return true;
}

void BackgroundWorker::Pool::SetInTaskLocked(ThreadState& state, bool in_task) {
  state.in_task = in_task;
  // Only a bounded stop waits for it (stopping is set before it looks).
  if (stopping_.load()) thread_ended_.notify_all();
}

void BackgroundWorker::Pool::RunReadyWorkflows(std::unique_lock<std::mutex>& lock, Batch& batch, ThreadState& state) {
  for (;;) {
    if (RunReadyJobQueue(lock, state)) continue;
    const auto next = std::find_if(ready_.begin(), ready_.end(), [this](WorkflowKey key) {
      const Workflow& workflow = workflows_.at(key);
      return !workflow.busy && !workflow.tasks.empty();
    });
    if (next == ready_.end()) {
      work_available_.store(false);
      return;
    }
    const WorkflowKey key = *next;
    ready_.erase(next);
    {
      Workflow& workflow = workflows_.at(key);
      // A swap, so that the workflow keeps the batch's room for its next tasks.
      batch.tasks.swap(workflow.tasks);
      workflow.busy = true;
    }
    SetInTaskLocked(state, true);
    lock.unlock();

    batch.times.clear();
    batch.times.reserve(batch.tasks.size());
    for (const Task& task : batch.tasks) {
      const int64_t start = static_cast<int64_t>(GetPerfCounter());
      RunTask(task);
      batch.times.emplace_back(start, static_cast<int64_t>(GetPerfCounter()));
    }

    lock.lock();
    SetInTaskLocked(state, false);
    for (const auto& [start, end] : batch.times) statistic_.AddStep(start, end);
    ReportIfNewMinuteLocked();
    const auto found = workflows_.find(key);
    Workflow& workflow = found->second;
    if (workflow.tasks.empty()) {
      ReleaseWaitersLocked(workflow);
      RetireWorkflowLocked(found);
    } else {
      // Posted while the batch ran: the workflow is already back in the ready queue.
      workflow.busy = false;
    }
    // The tasks (and what they hold) are destroyed outside the lock.
    lock.unlock();
    batch.tasks.clear();
    lock.lock();
  }
}

void BackgroundWorker::Pool::ReportIfNewMinuteLocked() {
  if (!minute_.IsNewPeriod()) return;
  std::wostringstream report;
  statistic_.PrintAndReset(report);
  const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  const std::wstring separator = log ? log->LineSeparator : std::wstring(L"\r\n");
  {
    std::lock_guard<std::mutex> counters(counters_mutex_);
    for (const auto& [counter, count] : counters_) report << separator << L"Error: " << counter << L"=" << count;
    counters_.clear();
  }
  if (log) log->WriteAlways(report.str());
}

}  // namespace os
