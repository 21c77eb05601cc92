#pragma once
// Runs a function on a pool thread, for long-running background jobs such as the debug log's
// retention pass. Each queued function gets a thread of its own that ends when it returns;
// a queued function must not outlive what its context points to (its owner waits for it).

#include <cstdint>
#include <memory>

// The signature of a function that QueueWorkItem runs.
using PoolFunction = uint32_t (*)(void* context);

// A function and its context, handed to the pool through RunWorkItem. The requester makes it;
// RunWorkItem frees it after the function returns.
struct WorkItem {
  void (*function)(void* context) = nullptr;
  void* context = nullptr;
};

// Starts `function(context)` on a pool thread; true when it was started. On false nothing runs
// and the context still belongs to the caller.
bool QueueWorkItem(PoolFunction function, void* context) noexcept;

// The pool function for WorkItem records: `record` is a WorkItem released from a unique_ptr.
// Calls its function with its context, frees the record and returns 0.
uint32_t RunWorkItem(void* record) noexcept;

// Queues the item through RunWorkItem. True when queued (the pool owns it from then on); on
// false the item has been freed without running.
bool QueueWorkItem(std::unique_ptr<WorkItem> item) noexcept;
