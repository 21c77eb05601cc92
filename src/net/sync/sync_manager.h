#pragma once
// The sync manager (see sync_manager_interface.h). Lock order: the out lock (held while targets
// are notified) before the in lock (the external measurement, also taken by OnSync from any
// thread), and either before the wake mutex. AddTarget, DelTarget and SetSpeed take no lock:
// owners call them while stopped.
//
// The own thread sleeps until the clock reaches the next tick's position (an absolute deadline
// on the clock in force) and wakes before that only to stop, or when the rate, the speed or the
// validity of the followed clock changes what the next deadline is.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/debug_log/fixed_line_log.h"
#include "foundation/statistics/interval_statistic.h"
#include "foundation/statistics/minute_period.h"
#include "foundation/threads/named_mutex.h"
#include "net/sync/sync_manager_interface.h"
#include "net/sync/sync_target_set.h"

class IDebugLog;

namespace Network {

class SyncManager final : public ISyncManager {
 public:
  SyncManager(std::wstring name, bool statistics);
  ~SyncManager() override;

  void AddTarget(ISyncTarget* target) override;
  ErrInfo DelTarget(ISyncTarget* target) override;
  ErrInfo Init(const SyncManagerInfo& info) override;
  ErrInfo SetSyncFreq(uint32_t rate, uint32_t step) override;
  ErrInfo SetSyncType(uint32_t type) override;
  uint32_t GetSyncRate() override;
  ErrInfo SetSpeed(double factor) override;
  double GetSpeed() const override;
  ErrInfo Start() override;
  ErrInfo Stop() override;
  bool IsRunning() const override;
  void Tick() override;
  // Feeds the external measurement; any thread.
  void OnSync(ISyncSource* source, int64_t position, uint32_t rate) override;

 private:
  void SyncThread();
  // Delivers every tick that is due; false once the stop event is set. `nextDue`, when given,
  // receives the performance counter at which the next tick falls due (kNoDeadline while not
  // running).
  bool TickProcedure(uint64_t* nextDue);
  // The performance counter at which the tick state's position `due` (clock units after the
  // base, followed units while following) falls due. Under the out lock.
  uint64_t DueCounter(int64_t due) const;
  // The performance counter at which the clock reading (in units of the rate, with the speed)
  // reaches `units`; an estimate for a clock object; never before now. Under the out lock.
  uint64_t CounterAtUnits(int64_t units) const;
  // Makes the sync thread compute its deadline again.
  void WakeSyncThread();
  // The follow check at the start of a tick round, under the out lock.
  void UpdateFollowing();
  // Notifies the targets of one tick and advances the position, under the out lock.
  void DeliverTick();
  // The clock's time (with the speed) in units of the rate; under a lock that guards the rate.
  int64_t ReadClockUnits() const;
  // The external measurement is good enough to follow; under the in lock.
  bool MeasurementValidLocked() const;
  void ClearMeasurementLocked();
  void ResetTickState();
  // Formats and writes the line when the log keeps its level, in fixed storage: the tick lines
  // ("Sync FAIL", "Sync LOCK") come on the clock's thread, which allocates nothing.
  template <typename... Args>
  void Log(int level, const wchar_t* format, Args... args) const {
    LogFixedLine(_log, level, format, args...);
  }

  const std::wstring _name;
  const bool _statistics;
  const std::shared_ptr<IDebugLog> _log;

  uint32_t _type = kTypeOwnThread;
  std::atomic<bool> _running{false};
  // The manual-reset stop event and the wake-up of the sync thread share one mutex.
  std::mutex _wakeMutex;
  std::condition_variable _wake;
  std::atomic<bool> _stopSignalled{false};
  bool _wakeRequested = false;  // under _wakeMutex
  std::thread _thread;
  // Set by the sync thread itself, so that Stop knows it is called there even while Start is
  // still storing the thread object.
  std::atomic<std::thread::id> _syncThreadId;

  SyncTargetSet _targets;
  NamedMutex _outLock{L"SyncManager::OutMutex"};
  NamedMutex _inLock{L"SyncManager::InMutex"};

  // Under both locks to change, either to read.
  uint32_t _rate = 0;
  uint32_t _step = 0;
  int32_t _clockType = 0;
  std::shared_ptr<ISyncClock> _clock;
  std::atomic<double> _speed{1.0};

  // Tick state, under the out lock.
  int64_t _position = 0;
  int64_t _next = -1;  // clock units (from the base) at which the next tick is due
  int64_t _base = -1;  // the reading that counts as zero
  int64_t _ratioExt = 0;  // the follow ratio; 0 and 0: not following
  int64_t _ratioLocal = 0;

  // External measurement, under the in lock; all 0: none.
  uint32_t _extRate = 0;
  uint32_t _sampleCount = 0;
  int64_t _firstExtPos = 0;
  int64_t _lastExtPos = 0;
  int64_t _firstLocal = 0;
  int64_t _lastLocal = 0;

  IntervalStatistic _outSyncWait;
  IntervalStatistic _outSyncDur;
  MinutePeriod _statisticsPeriod{1};
};

}  // namespace Network
