/*
 * Runs each function on its own detached thread; a WorkItem travels there as a raw pointer that
 * RunWorkItem takes back into a unique_ptr.
 */
#include "foundation/threads/work_item.h"

#include <system_error>

#include "foundation/threads/thread_starter.h"

bool QueueWorkItem(PoolFunction function, void* context) noexcept {
  if (function == nullptr) return false;
  try {
    os::StartThread("WorkItem", [function, context] { function(context); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

uint32_t RunWorkItem(void* record) noexcept {
  std::unique_ptr<WorkItem> item(static_cast<WorkItem*>(record));
  if (item && item->function != nullptr) item->function(item->context);
  return 0;
}

bool QueueWorkItem(std::unique_ptr<WorkItem> item) noexcept {
  if (!QueueWorkItem(&RunWorkItem, item.get())) return false;
  // Given up only after a successful start; by now the new thread may have freed the record
  // already.
  item.release();
  return true;
}
