#include "foundation/threads/ref_counted_global_mutex.h"

std::mutex* RefCountedGlobalMutex::Acquire(bool pin) {
  std::lock_guard<std::mutex> guard(_guard);
  if (_users.fetch_add(1) == 0) {
    // The guard owns the mutex by design: the first user makes it, the last one deletes it.
    _mutex.store(new std::mutex);
    if (pin) _users.fetch_add(1);
  }
  return _mutex.load();
}

bool RefCountedGlobalMutex::Release() {
  std::lock_guard<std::mutex> guard(_guard);
  if (_users.fetch_sub(1) != 1) return false;
  delete _mutex.exchange(nullptr);
  return true;
}
