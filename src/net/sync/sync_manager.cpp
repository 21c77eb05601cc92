/*
 * Delivers evenly spaced ticks with a growing position to a set of targets, paced by the
 * performance counter or a clock object. Time is counted in units of the rate, so a rate of 1000
 * and a step of 10 give a tick every 10 ms. The own thread alternates between TickProcedure, which
 * delivers what is due and works out the next deadline, and a wait that a stop or a wake-up can
 * cut short; with the external type, Tick runs the same procedure. OnSync collects samples of an
 * outside source, and once they suffice each tick round scales local time by the measured ratio. A
 * frequency must be set before Start.
 */
#include "net/sync/sync_manager.h"

#include <cmath>
#include <system_error>
#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "foundation/threads/thread_id.h"
#include "foundation/threads/thread_priority.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/clock.h"
#include "foundation/time/mul_div.h"
#include "foundation/time/perf_counter.h"

namespace Network {

namespace {

// The shortest sleep of the sync thread, in 100-ns ticks: a deadline that rounding puts at or
// before now (a clock object, a followed clock) is tried again this much later.
constexpr uint64_t kMinSleepTicks = 1000;
// A tick more than this many steps late resets the tick state instead of being caught up.
constexpr int64_t kMaxLateSteps = 20;

// time * speed, truncated toward zero; saturated where the product leaves the 64-bit range.
int64_t ApplySpeed(int64_t time, double speed) noexcept {
  // Returned as it is, because a double holds only 53 bits exactly and large times would lose
  // their low digits.
  if (speed == 1.0) return time;
  const double scaled = static_cast<double>(time) * speed;
  if (std::isnan(scaled)) return 0;
  // The constant rounds to 2^63 as a double, which no int64_t holds; converting such a value would
  // be undefined, hence the test before the cast.
  if (scaled >= 9223372036854775807.0) return INT64_MAX;
  if (scaled <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(scaled);
}

}  // namespace

std::unique_ptr<ISyncManager> ISyncManager::Create(std::wstring name, bool statistics) {
  return std::make_unique<SyncManager>(std::move(name), statistics);
}

SyncManager::SyncManager(std::wstring name, bool statistics)
    : _name(name.empty() ? L"SyncManager" : std::move(name)),
      _statistics(statistics),
      _log(GetEnvironmentDebugLog()),
      _outSyncWait(FormatWString(L"STATISTICS: %ls.OutSyncWait", _name.c_str())),
      _outSyncDur(FormatWString(L"STATISTICS: %ls.OutSyncDur", _name.c_str())) {
  // Milliseconds.
  const double factor = 1000.0 / static_cast<double>(GetPerfFrequency());
  _outSyncWait.Setup(1, factor);
  _outSyncDur.Setup(1, factor);
  Log(1, L"%ls: Object created", _name.c_str());
}

SyncManager::~SyncManager() {
  // Joins the sync thread while the members it uses still exist. An error left unhandled would be
  // logged, so the result is marked.
  Stop().MarkHandled();
  Log(1, L"%ls: Object destroyed", _name.c_str());
}

void SyncManager::AddTarget(ISyncTarget* target) { _targets.Add(target); }

ErrInfo SyncManager::DelTarget(ISyncTarget* target) {
  return _targets.Remove(target, ERR_INFO("Network::SyncManager::DelTarget"));
}

ErrInfo SyncManager::Init(const SyncManagerInfo& info) {
  ErrInfo result = ERR_INFO("Network::SyncManager::Init");
  if (info.Rate == 0 || info.Step == 0) return result.SetTextCStr(L"Sync rate and step can not be 0");
  {
    // Holding both locks lets readers of the rate, step and clock get by with either one: the tick
    // round holds the out lock, OnSync the in lock.
    TimedLockGuard out(_outLock);
    TimedLockGuard in(_inLock);
    _rate = info.Rate;
    _step = info.Step;
    _clockType = info.ClockType;
    _clock = info.Clock;
  }
  Log(4, L"%ls: Init; Sync freq = %u/%u, Sync type = %d", _name.c_str(), info.Step, info.Rate, info.ClockType);
  WakeSyncThread();
  return result;
}

ErrInfo SyncManager::SetSyncFreq(uint32_t rate, uint32_t step) {
  ErrInfo result = ERR_INFO("Network::SyncManager::SetSyncFreq");
  // A step of 0 would make a tick due again at once, forever.
  if (rate == 0 || step == 0) return result.SetTextCStr(L"Sync rate and step can not be 0");
  {
    TimedLockGuard out(_outLock);
    TimedLockGuard in(_inLock);
    // Setting the same values again leaves the running ticks and the measurement undisturbed.
    if (rate == _rate && step == _step) return result;
    _rate = rate;
    _step = step;
    // Samples, base and next tick are all counted in units of the old rate and mean nothing under
    // the new one. The position is kept and goes on from its last value.
    ClearMeasurementLocked();
    ResetTickState();
  }
  Log(4, L"%ls: Set; Sync freq = %u/%u", _name.c_str(), step, rate);
  WakeSyncThread();
  return result;
}

ErrInfo SyncManager::SetSyncType(uint32_t type) {
  ErrInfo result = ERR_INFO("Network::SyncManager::SetSyncType");
  // _type has no lock of its own; it may change only while no tick procedure is running.
  if (_running.load()) return result.SetTextCStr(L"Stop before changing sync type");
  _type = type;
  return result;
}

uint32_t SyncManager::GetSyncRate() {
  TimedLockGuard out(_outLock);
  return _rate;
}

ErrInfo SyncManager::SetSpeed(double factor) {
  _speed.store(factor);
  WakeSyncThread();
  return ERR_INFO("Network::SyncManager::SetSpeed");
}

double SyncManager::GetSpeed() const { return _speed.load(); }

ErrInfo SyncManager::Start() {
  ErrInfo result = ERR_INFO("Network::SyncManager::Start");
  if (_running.load()) return result;
  {
    TimedLockGuard out(_outLock);
    if (_rate == 0 || _step == 0) return result.SetTextCStr(L"Sync frequency not set");
    TimedLockGuard in(_inLock);
    // A start anchors afresh, so the time spent stopped does not count as lateness. _position is
    // not touched: after a restart the numbering goes on.
    ClearMeasurementLocked();
    ResetTickState();
  }
  {
    std::lock_guard<std::mutex> lock(_wakeMutex);
    // Cleared before the thread exists, or its first round would see the old stop and end at once.
    _stopSignalled.store(false);
    _wakeRequested = false;
  }
  // Set before the thread starts: a first round that found it false would get no deadline and
  // sleep until somebody woke it.
  _running.store(true);
  if (_type == kTypeOwnThread) {
    try {
      _thread = os::StartThread("SyncManager", os::kPriorityTimeCritical, [this] { SyncThread(); });
    } catch (const std::system_error& error) {
      _running.store(false);
      return result.SetTextUtf8(error.what());
    }
  }
  return result;
}

ErrInfo SyncManager::Stop() {
  ErrInfo result = ERR_INFO("Network::SyncManager::Stop");
  if (!_running.load()) return result;
  // Joining would wait for this very call to return.
  if (_syncThreadId.load() == std::this_thread::get_id()) {
    return result.SetTextCStr(L"Stop can not be called on the sync thread");
  }
  _running.store(false);
  {
    // Set under the mutex so that the signal cannot fall between the thread's test of the
    // condition and its going to sleep, where it would be lost.
    std::lock_guard<std::mutex> lock(_wakeMutex);
    _stopSignalled.store(true);
  }
  _wake.notify_all();
  // There is a thread to join only with the own-thread type. After the join it delivers no further
  // tick.
  if (_thread.joinable()) _thread.join();
  return result;
}

bool SyncManager::IsRunning() const { return _running.load(); }

void SyncManager::Tick() {
  if (_type == kTypeExternalTick) TickProcedure(nullptr);
}

void SyncManager::OnSync(ISyncSource* /*source*/, int64_t position, uint32_t rate) {
  bool validBefore = false;
  bool validAfter = false;
  {
    TimedLockGuard in(_inLock);
    validBefore = MeasurementValidLocked();
    const int64_t now = ReadClockUnits();
    // A rate of 0 or a position not above 0 drops the measurement; the next usable sample then
    // begins a new one.
    if (rate == 0 || position <= 0) {
      ClearMeasurementLocked();
    } else if (_extRate != 0 && now - _lastLocal > 2 * static_cast<int64_t>(_rate)) {
      // More than two seconds since the previous sample: the source is not to be trusted.
      ClearMeasurementLocked();
    } else {
      // The first sample fixes the source's rate and both starting points; later progress is
      // measured from there. Positions are converted to units of _rate: 96000 at a source rate of
      // 48000 becomes 2000 when _rate is 1000.
      if (_extRate == 0) {
        _extRate = rate;
        _firstExtPos = MulDiv64(position, _rate, rate);
        _firstLocal = now;
      }
      ++_sampleCount;
      _lastExtPos = MulDiv64(position, _rate, _extRate);
      _lastLocal = now;
    }
    validAfter = MeasurementValidLocked();
  }
  // Following starts or ends at the next tick round: the sleeping thread re-anchors now. The
  // samples in between move the pace by a few parts per million, which the next round takes up.
  if (validBefore != validAfter) WakeSyncThread();
}

void SyncManager::WakeSyncThread() {
  {
    std::lock_guard<std::mutex> lock(_wakeMutex);
    // The flag outlives the notification: if the thread is busy in a tick round now, its next wait
    // sees the flag and returns at once, so a deadline computed from old values is not slept on.
    _wakeRequested = true;
  }
  _wake.notify_all();
}

void SyncManager::SyncThread() {
  _syncThreadId.store(std::this_thread::get_id());
  uint32_t rate = 0;
  uint32_t step = 0;
  {
    TimedLockGuard out(_outLock);
    rate = _rate;
    step = _step;
  }
  Log(1, L"%ls: Sync thread started; Sync freq = %u/%u; service thread ID=%u", _name.c_str(), step, rate,
      CurrentThreadId());
  if (const uint32_t error = os::StartPriorityError(); error != 0) {
    // Left unhandled, so that it is logged; the thread runs on at its old priority.
    ErrInfo failed = ERR_INFO("Network::SyncManager::Process");
    failed.SetSystemErrorCStr(error, os::kRealtimePriorityErrorText);
  }
  uint64_t nextDue = 0;
  // The wait may end by deadline, wake-up or stop without telling which; the next round finds out
  // by reading the clock and the flags again.
  while (TickProcedure(&nextDue)) {
    std::unique_lock<std::mutex> lock(_wakeMutex);
    foundation::Clock& clock = foundation::CurrentClock();
    clock.WaitUntil(lock, _wake, nextDue, [this] { return _stopSignalled.load() || _wakeRequested; });
    // Cleared under the mutex after the wait and before the next round, so a request that arrives
    // during that round is kept for the wait after it.
    _wakeRequested = false;
  }
  _syncThreadId.store(std::thread::id());
  Log(1, L"%ls: Sync thread ended", _name.c_str());
}

bool SyncManager::TickProcedure(uint64_t* nextDue) {
  // Stands for the return while not running; a round that ends with a tick still to come
  // overwrites it.
  if (nextDue != nullptr) *nextDue = foundation::kNoDeadline;
  while (true) {
    if (_stopSignalled.load()) return false;
    if (!_running.load()) return true;
    // Taken anew for each tick, so during a catch-up a caller changing the frequency can get in
    // between two ticks.
    TimedLockGuard out(_outLock);
    if (_next >= 0 && _base >= 0) UpdateFollowing();

    int64_t now = ReadClockUnits();
    // The first reading after a reset becomes zero. _next is then 0 too, and the first tick goes
    // out at once.
    if (_base < 0) _base = now;
    now -= _base;
    // From here `now` is in followed units, as are _next and the step it is compared with.
    if (_ratioExt > 0 && _ratioLocal > 0) now = MulDivDouble(now, _ratioExt, _ratioLocal);

    const int64_t step = _step;
    if (_next < 0) {
      _next = now;
    } else if (now < _next + step) {
      // _next is the due point of the tick delivered last, so the coming one lies a step further.
      if (nextDue != nullptr) *nextDue = DueCounter(_next + step);
      return true;
    } else if (now - _next - step > kMaxLateSteps * step) {
      {
        TimedLockGuard in(_inLock);
        ClearMeasurementLocked();
      }
      _position = 0;
      ResetTickState();
      Log(0, L"%ls: Sync FAIL. Internal sync timeout.", _name.c_str());
    } else {
      // Advances by one step and not to `now`, so lateness does not add up: the loop delivers each
      // missed tick in turn until it has caught up.
      _next += step;
    }
    DeliverTick();
  }
}

void SyncManager::UpdateFollowing() {
  int64_t extProgress = 0;
  int64_t localProgress = 0;
  {
    // Copies the progress under the in lock, so that both figures come from the same sample.
    // Without a valid measurement both stay 0, which means not following.
    TimedLockGuard in(_inLock);
    if (MeasurementValidLocked()) {
      extProgress = _lastExtPos - _firstExtPos;
      localProgress = _lastLocal - _firstLocal;
    }
  }
  const bool following = extProgress >= 1 && localProgress >= 1;
  const bool followed = _ratioExt >= 1 && _ratioLocal >= 1;
  if (following != followed) {
    // Re-anchor at the tick last due, so the positions go on without a jump.
    _base += following ? _next : MulDivDouble(_next, _ratioLocal, _ratioExt);
    _next = 0;
    Log(0, following ? L"%ls: Sync LOCK" : L"%ls: Sync FAIL", _name.c_str());
  }
  _ratioExt = extProgress;
  _ratioLocal = localProgress;
}

void SyncManager::DeliverTick() {
  int64_t start = 0;
  if (_statistics) {
    start = static_cast<int64_t>(GetPerfCounter());
    _outSyncWait.Mark(start);
  }
  // Targets run under the out lock: a slow one delays the ticks after it and any caller that wants
  // the frequency. They receive this tick's position; it advances only afterwards.
  _targets.Notify(this, _position, _rate);
  _position += _step;
  if (_statistics) {
    _outSyncDur.AddStep(start, static_cast<int64_t>(GetPerfCounter()));
    if (_statisticsPeriod.IsNewPeriod()) {
      _outSyncWait.LogAndReset();
      _outSyncDur.LogAndReset();
    }
    // The wait is timed from the end of one delivery to the start of the next, so the time spent
    // in targets and in logging stays out of it.
    _outSyncWait.Begin(static_cast<int64_t>(GetPerfCounter()));
  }
}

int64_t SyncManager::ReadClockUnits() const {
  int64_t time = 0;
  uint32_t frequency = 0;
  if (_clockType == 1) {
    // Without a clock object the time stands still at 0; CounterAtUnits answers such a clock with
    // no deadline.
    if (!_clock) return 0;
    time = _clock->GetTime();
    frequency = _clock->GetFrequency();
  } else {
    time = static_cast<int64_t>(GetPerfCounter());
    frequency = static_cast<uint32_t>(GetPerfFrequency());
  }
  time = ApplySpeed(time, _speed.load());
  if (time == 0 || frequency == 0) return 0;
  // At a counter frequency of 10,000,000 and a rate of 1000, a time of 25,000,000 reads as 2500,
  // and as 5000 at speed 2.
  return MulDiv64(time, _rate, frequency);
}

uint64_t SyncManager::DueCounter(int64_t due) const {
  // The reading at which the tick falls due: `due` counts from the base, in followed units
  // while a clock is followed.
  int64_t units = due;
  if (_ratioExt > 0 && _ratioLocal > 0) {
    // Undoes the scaling of TickProcedure, rounded up so that the thread does not wake just before
    // the tick. With a ratio of 1010 to 1000, a due point of 1010 lies 1000 local units after the
    // base.
    units = static_cast<int64_t>(std::ceil(static_cast<double>(due) * static_cast<double>(_ratioLocal) /
                                           static_cast<double>(_ratioExt)));
  }
  return CounterAtUnits(_base + units);
}

uint64_t SyncManager::CounterAtUnits(int64_t units) const {
  const uint64_t now = GetPerfCounter();
  const double speed = _speed.load();
  // Written as a negation so that a NaN speed is refused along with zero and negative ones; at
  // such speeds no later reading reaches the tick.
  if (_rate == 0 || !(speed > 0.0)) return foundation::kNoDeadline;
  uint64_t due = 0;
  if (_clockType == 1) {
    // A clock object of its own pace: the distance in its ticks, taken at the counter's pace.
    if (!_clock) return foundation::kNoDeadline;
    const uint32_t frequency = _clock->GetFrequency();
    if (frequency == 0) return foundation::kNoDeadline;
    const int64_t target = MulDivCeil64(units, frequency, _rate);
    // At rate 1000 and speed 1, 1010 units on a clock of frequency 90000 are 90900 ticks; with the
    // clock at 90000, 900 remain, which is 10 ms on the counter.
    const int64_t remaining = target - ApplySpeed(_clock->GetTime(), speed);
    if (remaining <= 0) return now + kMinSleepTicks;
    due = now + static_cast<uint64_t>(
                    std::ceil(static_cast<double>(MulDivCeil64(remaining, static_cast<uint32_t>(GetPerfFrequency()),
                                                               frequency)) / speed));
  } else {
    // The first counter value whose reading (time x speed, truncated, x rate / frequency,
    // truncated) reaches `units`.
    const int64_t scaled = MulDivCeil64(units, static_cast<uint32_t>(GetPerfFrequency()), _rate);
    due = speed == 1.0 ? static_cast<uint64_t>(scaled)
                       : static_cast<uint64_t>(std::ceil(static_cast<double>(scaled) / speed));
  }
  // A deadline already reached would make the thread spin without sleeping, so it is moved a
  // little ahead of now.
  return due > now ? due : now + kMinSleepTicks;
}

bool SyncManager::MeasurementValidLocked() const {
  return _extRate != 0 && _sampleCount >= 5 && _lastExtPos - _firstExtPos >= static_cast<int64_t>(_extRate / 5);
}

void SyncManager::ClearMeasurementLocked() {
  // A rate of 0 is what marks the measurement as empty: OnSync takes its next usable sample as the
  // first, and MeasurementValidLocked answers false.
  _extRate = 0;
  _sampleCount = 0;
  _firstExtPos = 0;
  _lastExtPos = 0;
  _firstLocal = 0;
  _lastLocal = 0;
}

void SyncManager::ResetTickState() {
  _ratioExt = 0;
  _ratioLocal = 0;
  // The two -1 marks go together: they make the next round take a new base and skip
  // UpdateFollowing, which needs an anchored state.
  _next = -1;
  _base = -1;
}

}  // namespace Network
