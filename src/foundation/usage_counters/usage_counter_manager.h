#pragma once
// The process's usage-counter manager: the registry of counters and a statistics thread that
// writes every non-zero counter to the debug log once per wall-clock minute. Register, increment
// and decrement run on any thread under the manager's lock; the statistics output holds the same
// lock, and the debug log's queue lock is only ever taken inside it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/usage_counters/usage_counter_manager_interface.h"

class IDebugLog;

namespace cmn {

class UsageCounterManager final : public IUsageCounterManager {
 public:
  // Writes its messages and statistics to `debugLog` (null: writes nothing) and starts the
  // statistics thread.
  explicit UsageCounterManager(std::shared_ptr<IDebugLog> debugLog);
  // Stops and joins the statistics thread; the owners' values are not touched.
  ~UsageCounterManager() override;
  UsageCounterManager(const UsageCounterManager&) = delete;
  UsageCounterManager& operator=(const UsageCounterManager&) = delete;

  void RegisterCounter(const char* name, std::atomic<int32_t>* value,
                       std::atomic<uint64_t>* index) override;
  void IncrementCounter(uint64_t index) override;
  void DecrementCounter(uint64_t index) override;

  // Stops and joins the statistics thread (once; later calls do nothing). Counting goes on.
  void StopStatistics();
  // False once the statistics thread has ended (stopped, or the statistics stream is off).
  bool IsStatisticsRunning() const { return _running.load(); }

 private:
  struct UsageCounterEntry {
    std::string name;
    std::atomic<int32_t>* value;
  };

  void StatisticsThread();
  void ChangeCounter(uint64_t index, int32_t delta, const char* operation, const char* verb);
  // Writes one message through WriteAlways when there is a log.
  void Write(const std::string& text);

  std::shared_ptr<IDebugLog> _debugLog;
  std::atomic<bool> _running{false};
  std::vector<UsageCounterEntry> _entries;
  std::mutex _lock;
  std::condition_variable _wake;
  bool _stopRequested = false;  // under _lock
  std::thread _thread;
};

}  // namespace cmn
