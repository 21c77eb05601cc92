#pragma once
// Aborts the process when the brain thread has not handled a second event for longer than the
// timeout: the brain kicks it from its second handler; its own thread checks once a second
// (on the clock in force) and, after timeout + 1 seconds without a kick, writes one line
// straight into the debug log file and calls abort(). Start and Stop come from the thread that
// drives the brain; Kick from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class IDebugLog;

namespace Core {

class BaseBrain;

class WatchDog {
 public:
  WatchDog(BaseBrain* brain, uint32_t timeoutSec);
  WatchDog(const WatchDog&) = delete;
  WatchDog& operator=(const WatchDog&) = delete;
  // Stops the thread.
  virtual ~WatchDog();

  // Sets the first kick and starts the thread; nothing when running.
  void Start();
  // Ends the thread within its one-second step; nothing when not running.
  void Stop();
  // The brain thread is alive now. One atomic store.
  void Kick();

  uint32_t GetTimeoutSec() const { return _timeoutSec; }
  BaseBrain* GetBrain() const { return _brain; }
  bool IsRunning() const;

 private:
  void ThreadMain();

  bool _running = false;  // guarded by _mutex
  BaseBrain* const _brain;
  std::shared_ptr<IDebugLog> _log;
  const uint32_t _timeoutSec;
  const int64_t _timeoutTicks;  // performance-counter ticks of timeout + 1 seconds
  std::atomic<int64_t> _lastKick{0};
  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::thread _thread;
};

}  // namespace Core
