#pragma once
// A sync manager turns a time base into ticks: it reads a clock (the performance counter of the
// clock in force, or a clock object), converts the reading into positions at a rate, and each
// time the position has advanced by one step notifies its targets. It runs on a thread of its
// own (type 0, polling every 250 microseconds at time-critical priority) or on its owner's
// thread through Tick (type 1). As a sync target itself it measures how fast an external source
// runs against the local clock and follows it ("Sync LOCK" / "Sync FAIL").

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/errors/err_info.h"
#include "net/sync/sync_source.h"

namespace Network {

// A time base other than the performance counter.
class ISyncClock {
 public:
  virtual ~ISyncClock() = default;
  // The current time in ticks.
  virtual int64_t GetTime() = 0;
  // Ticks per second; never 0 while the time is not 0.
  virtual uint32_t GetFrequency() = 0;
};

struct SyncManagerInfo {
  uint32_t Rate = 0;  // clock units per second
  uint32_t Step = 0;  // clock units per tick
  int32_t ClockType = 0;  // 1: read Clock instead of the performance counter
  std::shared_ptr<ISyncClock> Clock;
};

class ISyncManager : public ISyncSource, public ISyncTarget {
 public:
  // Type 0: own thread; type 1: ticks come from Tick.
  static constexpr uint32_t kTypeOwnThread = 0;
  static constexpr uint32_t kTypeExternalTick = 1;

  // A stopped manager named `name` ("SyncManager" when empty); `statistics` logs the time
  // between and spent in notifications once a minute. The caller owns it.
  static std::unique_ptr<ISyncManager> Create(std::wstring name, bool statistics);

  // Takes rate, step and clock as they are, without a reset.
  [[nodiscard]] virtual ErrInfo Init(const SyncManagerInfo& info) = 0;
  // A new rate and step restart the tick count from the next reading (the position stays);
  // the same values change nothing. Neither may be 0. Waits for a notification in progress, so
  // a target must not call it from OnSync.
  [[nodiscard]] virtual ErrInfo SetSyncFreq(uint32_t rate, uint32_t step) = 0;
  // Only while stopped.
  [[nodiscard]] virtual ErrInfo SetSyncType(uint32_t type) = 0;
  virtual uint32_t GetSyncRate() = 0;
  // The factor applied to the clock's time; 1.0 leaves it alone.
  [[nodiscard]] virtual ErrInfo SetSpeed(double factor) = 0;
  virtual double GetSpeed() const = 0;
  // Starting a running manager, or stopping a stopped one, succeeds without effect; the
  // position carries on across Stop and Start. Stop joins the sync thread, so it is refused on
  // that thread (from a target's OnSync).
  [[nodiscard]] virtual ErrInfo Start() = 0;
  [[nodiscard]] virtual ErrInfo Stop() = 0;
  virtual bool IsRunning() const = 0;
  // Type 1: delivers every tick that is due, back to back. Type 0: nothing.
  virtual void Tick() = 0;
};

}  // namespace Network
