#include "foundation/threads/ref_counted_global_mutex.h"

#include <chrono>
#include <thread>

namespace {

constexpr auto kSpinSleep = std::chrono::milliseconds(10);

}  // namespace

void RefCountedGlobalMutex::TakeSpin(uint32_t state) noexcept {
  uint32_t idle = 0;
  while (!_spin.compare_exchange_weak(idle, state)) {
    idle = 0;
    std::this_thread::sleep_for(kSpinSleep);
  }
}

std::mutex* RefCountedGlobalMutex::Acquire(bool pin) {
  const int32_t before = _users.fetch_add(1);
  if (std::mutex* existing = _mutex.load()) {
    return existing;
  }
  if (before != 0) {
    // Another user is making the mutex.
    while (true) {
      if (_spin.load() == 0) {
        if (std::mutex* made = _mutex.load()) {
          return made;
        }
      }
      std::this_thread::sleep_for(kSpinSleep);
    }
  }
  TakeSpin(1);
  // The guard owns the mutex by design: the first user makes it, the last one deletes it.
  auto* made = new std::mutex;
  if (pin) {
    _users.fetch_add(1);
  }
  _mutex.store(made);
  _spin.store(0);
  return made;
}

bool RefCountedGlobalMutex::Release() {
  if (_users.fetch_sub(1) != 1) {
    return false;
  }
  TakeSpin(2);
  delete _mutex.exchange(nullptr);
  _spin.store(0);
  return true;
}
