#include "foundation/workers/background_worker.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/err_info.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "foundation/threads/thread_priority.h"
#include "foundation/threads/thread_starter.h"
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

BackgroundWorker::BackgroundWorker(std::wstring name)
    : name_(std::move(name)), statistic_(L"STATISTICS: BgWorker: " + name_ + L" (mks)") {
  // Counter ticks print as microseconds.
  statistic_.Setup(1, 1'000'000.0 / static_cast<double>(GetPerfFrequency()));
  spare_.reserve(kSpareWorkflows);
}

BackgroundWorker::~BackgroundWorker() {
  Stop();
  // The job queues still waiting let go of their owners; their jobs never run.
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

void BackgroundWorker::Start(uint64_t thread_count, int32_t priority_kind, int32_t priority_value) {
  (void)priority_value;  // the platform's priority call has no use for it
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (started_.load()) return;
  started_.store(true);
  stopping_.store(false);
  threads_.reserve(static_cast<size_t>(thread_count));
  for (uint64_t i = 0; i < thread_count; ++i) {
    const auto number = static_cast<uint32_t>(i);
    threads_.push_back(StartThread("BgWorker " + std::to_string(number), PriorityLevelOfKind(priority_kind),
                                   [this, number, priority_kind] { ThreadBody(number, priority_kind); }));
  }
}

void BackgroundWorker::Post(WorkflowKey key, Task task) {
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

BackgroundWorker::Workflow& BackgroundWorker::FindOrAddWorkflowLocked(WorkflowKey key) {
  const auto found = workflows_.find(key);
  if (found != workflows_.end()) return found->second;
  if (spare_.empty()) return workflows_[key];
  WorkflowTable::node_type node = std::move(spare_.back());
  spare_.pop_back();
  node.key() = key;
  return workflows_.insert(std::move(node)).position->second;
}

void BackgroundWorker::RetireWorkflowLocked(WorkflowTable::iterator workflow) {
  WorkflowTable::node_type node = workflows_.extract(workflow);
  node.mapped().busy = false;
  node.mapped().wait_handle.reset();
  if (spare_.size() < kSpareWorkflows) spare_.push_back(std::move(node));
}

bool BackgroundWorker::Post(JobQueue& queue, Job& job) {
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

void BackgroundWorker::AppendReadyLocked(JobQueue& queue) {
  queue.ready_ = true;
  queue.next_ready_ = nullptr;
  if (ready_queues_tail_ != nullptr) {
    ready_queues_tail_->next_ready_ = &queue;
  } else {
    ready_queues_head_ = &queue;
  }
  ready_queues_tail_ = &queue;
}

void BackgroundWorker::Post(JobQueue& queue, Task task) {
  auto* job = new TaskJob(std::move(task));
  if (!Post(queue, *job)) delete job;
}

void BackgroundWorker::Wait(JobQueue& queue) {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  queue_idle_.wait(lock, [&] {
    return !started_.load() || stopping_.load() || (!queue.busy_ && queue.head_ == nullptr);
  });
}

void BackgroundWorker::Wait(WorkflowKey key) {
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

void BackgroundWorker::Stop() {
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    idle_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(start_mutex_);
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    started_.store(false);
  }
  // No thread is left to finish what is still queued: nobody may wait for it for ever.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  for (auto& entry : workflows_) ReleaseWaitersLocked(entry.second);
  queue_idle_.notify_all();
}

void BackgroundWorker::CountEvent(const std::wstring& counter_name) {
  std::lock_guard<std::mutex> lock(counters_mutex_);
  ++counters_[counter_name];
}

void BackgroundWorker::ReleaseWaitersLocked(Workflow& workflow) {
  if (!workflow.wait_handle) return;
  workflow.wait_handle->done = true;
  workflow.wait_handle->cv.notify_all();
  // Later waiters get a handle of their own, so a late wake-up of these cannot be undone.
  workflow.wait_handle.reset();
}

void BackgroundWorker::ThreadBody(uint32_t number, int32_t priority_kind) {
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
    RunReadyWorkflows(lock, batch);
  }
  lock.unlock();
  LogWrite(log, 1, FormatWString(L"BgWorker: %ls: Thread %02u: Ended", name_.c_str(), number));
}

bool BackgroundWorker::RunReadyJobQueue(std::unique_lock<std::mutex>& lock) {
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
    lock.unlock();
    const int64_t start = static_cast<int64_t>(GetPerfCounter());
    job->Run();
    const int64_t end = static_cast<int64_t>(GetPerfCounter());
    lock.lock();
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

void BackgroundWorker::RunReadyWorkflows(std::unique_lock<std::mutex>& lock, Batch& batch) {
  for (;;) {
    if (RunReadyJobQueue(lock)) continue;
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
    lock.unlock();

    batch.times.clear();
    batch.times.reserve(batch.tasks.size());
    for (const Task& task : batch.tasks) {
      const int64_t start = static_cast<int64_t>(GetPerfCounter());
      RunTask(task);
      batch.times.emplace_back(start, static_cast<int64_t>(GetPerfCounter()));
    }

    lock.lock();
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

void BackgroundWorker::ReportIfNewMinuteLocked() {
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
