#pragma once
// A process-wide guard for libraries that need global set-up: the first user runs the init
// function, the last user the term function, and users that arrive while the first is still
// initialising wait for it. Lock-free (atomic counters, a spin word and 1 ms sleeps), so a
// guard can be a static object used from static initialisation and clean-up:
//   constinit SharedInitGuard g_codec_guard;

#include <atomic>
#include <cstdint>
#include <functional>

class SharedInitGuard {
 public:
  constexpr SharedInitGuard() = default;
  SharedInitGuard(const SharedInitGuard&) = delete;
  SharedInitGuard& operator=(const SharedInitGuard&) = delete;

  // Counts one user; returns once the guard is initialised (by this call when it is the first
  // user). The function is destroyed before returning.
  void Acquire(std::function<void()> init);
  // Drops one user. The last one runs `term` when the guard is initialised and returns true; a
  // later Acquire initialises again. The function is destroyed before returning.
  bool Release(std::function<void()> term);

  int32_t GetUserCount() const { return users_.load(); }

 private:
  void TakeSpin();
  void ReleaseSpin() { spin_.store(0); }

  std::atomic<int32_t> users_{0};
  std::atomic<uint32_t> spin_{0};  // 0 free, 1 held
  std::atomic<uint32_t> initialised_{0};
};
