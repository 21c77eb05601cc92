#pragma once
// The guard of a process-wide singleton: a user count, a pin, and a plain mutex made by the
// first user and deleted by the last. Constant-initialised, so a static instance works before
// any constructor runs (declare it constinit).

#include <atomic>
#include <cstdint>
#include <mutex>

class RefCountedGlobalMutex {
 public:
  constexpr RefCountedGlobalMutex() noexcept = default;
  RefCountedGlobalMutex(const RefCountedGlobalMutex&) = delete;
  RefCountedGlobalMutex& operator=(const RefCountedGlobalMutex&) = delete;

  // Counts one user and returns the mutex, creating it for the first user. With pin, the first
  // user adds one more count that no matching Release gives back.
  std::mutex* Acquire(bool pin = false);
  // Drops one user; the last deletes the mutex and returns true.
  bool Release();

  int32_t GetUserCount() const noexcept { return _users.load(); }
  std::mutex* GetMutex() const noexcept { return _mutex.load(); }

 private:
  std::mutex _guard;  // orders the first Acquire and the last Release
  std::atomic<std::mutex*> _mutex{nullptr};
  std::atomic<int32_t> _users{0};
};
