/*
 * Runs the brain's work through Dispatch, which calls the handlers subscribed to an event's id. A
 * call from another thread is posted as a function event and awaited through a shared SyncCall,
 * while a call on the brain thread, or with no queue thread running, goes straight in. Subscribe
 * and Unsubscribe take that same path, which is why the subscription map has no lock. Init must
 * precede Start because it subscribes the handler that runs posted functions, and Stop must
 * precede Deinit, which clears the maps without synchronisation. Tick turns the wall clock into
 * events, whose handlers kick the watchdog and publish statistics.
 */
#include "brain/base_brain.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "brain/brain_storage_owner.h"
#include "brain/event_queue.h"
#include "brain/key_storage_proxy.h"
#include "brain/watch_dog.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/environment/environment.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/ifs.h"
#include "foundation/process_stats/hardware_computation.h"
#include "foundation/process_stats/statistic_collector.h"
#include "foundation/statistics/interval_statistic.h"
#include "foundation/text/format.h"
#include "foundation/text/locale_report.h"
#include "foundation/text/paths.h"
#include "foundation/threads/thread_id.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "foundation/timers/simple_timer.h"
#include "storage/filer/key_storage_filer_interface.h"
#include "storage/key_storage_logger.h"
#include "storage/key_storage_self_check.h"
#include "storage/typed_value.h"

namespace Core {
namespace {

constexpr wchar_t kBaseBrainConfigKey[] = L"BaseBrainConfig";

// The completion state of one synchronous call, shared by the caller and the posted event, so
// that a function that runs after its caller gave up touches only this.
struct SyncCall {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool dropped = false;  // the event died unrun (the queue stopped)
  std::exception_ptr error;
  // A copy of the caller's function, because a call that runs after the timeout can no longer rely
  // on the caller's own object.
  std::function<void()> function;
};

// Lives as long as the posted function; tells the caller when the event dies unrun.
struct SyncCallGuard {
  explicit SyncCallGuard(std::shared_ptr<SyncCall> c) : call(std::move(c)) {}
  SyncCallGuard(const SyncCallGuard&) = delete;
  SyncCallGuard& operator=(const SyncCallGuard&) = delete;
  // Copies of the posted function share one guard, so this runs when the last of them is
  // destroyed. After a completed call it does nothing; otherwise it ends the caller's wait early
  // instead of letting it reach the timeout.
  ~SyncCallGuard() {
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      if (call->done) return;
      call->dropped = true;
    }
    call->done_cv.notify_all();
  }
  std::shared_ptr<SyncCall> call;
};

struct StatisticItem {
  const wchar_t* path;
  const wchar_t* caption;
};

// The Core paths are the strings that PublishEventStatistics and PublishProcessStatistics pass to
// SetValue, so a path has to be changed in both places to keep its caption.
constexpr StatisticItem kStatisticItems[] = {
    {L"Core", L"Общая статистика"},
    {L"Core/CPU", L"Загрузка процессора"},
    {L"Core/CPU/min", L"Минимальная (%)"},
    {L"Core/CPU/avg", L"Средняя (%)"},
    {L"Core/CPU/max", L"Максимальная (%)"},
    {L"Core/Memory", L"Память"},
    {L"Core/Memory/shared", L"Разделяемая (kB)"},
    {L"Core/Memory/private", L"Приватная (kB)"},
    {L"Core/Memory/total", L"Общая (kB)"},
    {L"Core/EventProcessingTime", L"Очередь событий"},
    {L"Core/EventProcessingTime/steps", L"Количество событий"},
    {L"Core/EventProcessingTime/max", L"Максимальная длительность обработки события (мс)"},
    {L"Core/EventProcessingTime/avg", L"Средняя длительность обработки события (мс)"},
    {L"Core/EventProcessingTime/min", L"Минимальная длительность обработки события (мс)"},
    {L"Core/EventProcessingTime/ratio", L"Загрузка (%)"},
    {L"RtpMixer", L"Статистика микшера"},
    {L"RtpMixer/TotalTime", L"Общее время работы"},
    {L"RtpMixer/TotalTime/steps", L"Количество циклов обработки"},
    {L"RtpMixer/TotalTime/max", L"Максимальная длительность обработки (мкс)"},
    {L"RtpMixer/TotalTime/avg", L"Средняя длительность обработки (мкс)"},
    {L"RtpMixer/TotalTime/min", L"Минимальная длительность обработки (мкс)"},
    {L"RtpMixer/TotalTime/sum", L"Общее время работы (мкс)"},
    {L"RtpMixer/TotalTime/whole", L"Общее время измерения (мкс)"},
    {L"RtpMixer/TotalTime/ratio", L"Загрузка (%)"},
    {L"RtpMixer/RtpXchgTime", L"Прием-передача с обработкой аудио"},
    {L"RtpMixer/RtpXchgTime/steps", L"Количество циклов обработки"},
    {L"RtpMixer/RtpXchgTime/max", L"Максимальная длительность обработки (мкс)"},
    {L"RtpMixer/RtpXchgTime/avg", L"Средняя длительность обработки (мкс)"},
    {L"RtpMixer/RtpXchgTime/min", L"Минимальная длительность обработки (мкс)"},
    {L"RtpMixer/RtpXchgTime/ratio", L"Загрузка (%)"},
    {L"RtpMixer/MixingTime", L"Время микширования"},
    {L"RtpMixer/MixingTime/steps", L"Количество циклов обработки"},
    {L"RtpMixer/MixingTime/max", L"Максимальная длительность обработки (мкс)"},
    {L"RtpMixer/MixingTime/avg", L"Средняя длительность обработки (мкс)"},
    {L"RtpMixer/MixingTime/min", L"Минимальная длительность обработки (мкс)"},
    {L"RtpMixer/MixingTime/ratio", L"Загрузка (%)"},
    {L"RtpMixer/WaitTime", L"Время ожидания"},
    {L"RtpMixer/WaitTime/steps", L"Количество циклов обработки"},
    {L"RtpMixer/WaitTime/max", L"Максимальная длительность ожидания (мкс)"},
    {L"RtpMixer/WaitTime/avg", L"Средняя длительность ожидания (мкс)"},
    {L"RtpMixer/WaitTime/min", L"Минимальная длительность ожидания (мкс)"},
    {L"RtpMixer/WaitTime/ratio", L"Загрузка (%)"},
};

// A statistic figure as an unsigned 32-bit whole number: truncated, and 0 for what does not
// fit (no sample yet, a negative or not-a-number value).
int64_t WholeUInt32(double value) {
  // The negated comparison also catches not-a-number, for which a plain value < 0.0 would be
  // false. So 37.9 gives 37, while -1.0 and 5e9 give 0.
  if (!(value >= 0.0) || value > 4294967295.0) return 0;
  return static_cast<int64_t>(static_cast<uint32_t>(value));
}

// An unsigned 64-bit figure; 0 for the "none" of a statistic without steps.
int64_t NonNegative(int64_t value) { return std::max<int64_t>(value, 0); }

}  // namespace

// Members are initialised in the order of their declaration in the class, not of this list. The
// proxy and the storage owner need _keyStorage, so it must stay declared before them.
BaseBrain::BaseBrain(const BrainInitParams& params)
    : _debugLog(GetEnvironmentDebugLog()),
      _eventQueue(std::make_unique<Sync::EventQueue>()),
      _eventStatistic(std::make_unique<IntervalStatistic>(L"STATISTICS: BrainEvents (ms)")),
      _hardware(MakeHardwareComputation()),
      _statistics(MakeStatisticCollector()),
      _ticker(std::make_unique<cmn::SimpleTimerCb>([this] { Tick(); })),
      _keyStorage(Storage::CreateKeyStorage()),
      _storageProxy(Storage::CreateKeyStorageProxy(_keyStorage, this)),
      _storageOwner(std::make_shared<BrainStorageOwner>(*this, _keyStorage)),
      _storageFiler(Storage::CreateKeyStorageFiler()),
      _operationLog(Storage::CreateKeyStorageLogger()),
      _params(params) {
  _rootFolder = _params.RootFolder;
  if (_rootFolder.empty()) {
    EnvironmentUser user;
    _rootFolder = GetEnvironment(&user)->GetAppFolder();
  }
  NormalizePath(_rootFolder);
  // The storage folder is built from the normalised root, so the application folder chosen for an
  // empty RootFolder applies here too.
  _storageFolder = JoinPathW(_rootFolder.c_str(), _params.StorageFolderName);
  NormalizePath(_storageFolder);
}

// The order matters: the ticker posts into the queue and so goes before it, and the queue calls
// OnEvent, which uses _eventStatistic, so the statistic goes after it.
BaseBrain::~BaseBrain() {
  _watchDog.reset();
  _ticker.reset();
  _eventQueue.reset();
  _eventStatistic.reset();
  LogWriteCStr(_debugLog, 1, L"BaseBrain object deleted");
}

ErrInfo BaseBrain::Init() {
  // The factor is milliseconds per counter tick: at 10,000,000 ticks per second it is 0.0001, so
  // 25,000 ticks count as 2.5 ms.
  _eventStatistic->Setup(1, 1000.0 / static_cast<double>(GetPerfFrequency()));
  std::string localeReport;
  GetSelectedUtf8Locale(&localeReport);
  if (_debugLog) _debugLog->WriteAlways(std::string_view(localeReport));
  DeclareStatistics();

  if (ErrInfo added = _eventQueue->AddListener(this); !added.IsOk()) return added;
  // The storage learns which thread may use it only when it implements the self-check. The id is
  // taken in the start callback because there is no queue thread yet during Init; Stop sets it
  // back to 0.
  _eventQueue->SetThreadStartCallback([this] {
    if (auto selfCheck = std::dynamic_pointer_cast<Storage::KeyStorageSelfCheck>(_keyStorage)) {
      selfCheck->SetStorageQueueThreadId(_eventQueue->GetThreadId());
    }
  });

  const std::wstring backupFolder = JoinPath(_storageFolder, L"backup");
  const std::wstring editFolder = JoinPathW(_rootFolder.c_str(), _params.EditFolderName);
  fs::IFS& files = fs::GetFS();
  files.CreateDirectory(std::wstring_view(_storageFolder));
  files.CreateDirectory(std::wstring_view(backupFolder));
  const int64_t index = _storageFiler->AddStorage(_keyStorage, _storageFolder.c_str(), backupFolder.c_str(),
                                                  editFolder.c_str(), _storageOwner);
  _storageIndex = index;
  // A negative index means that the filer did not take the storage; this then counts as a failed
  // load, and Load is not called.
  const bool loaded = index >= 0 && _storageFiler->Load(static_cast<uint64_t>(index));

  std::shared_ptr<BaseBrainConfigValue> config = Storage::CreateTypedValue<BaseBrainConfigValue>();
  if (config == nullptr) config = std::make_shared<BaseBrainConfigValue>();
  // The stored record is copied into a fresh value, so the product's defaults can be attached
  // without touching the object that the storage holds.
  if (auto stored = Storage::GetTypedValue<BaseBrainConfigValue>(*_keyStorage, kBaseBrainConfigKey)) {
    config->GetRecord() = stored->GetRecord();
  }
  config->defaults = _params.ConfigDefaults;

  // The configuration is assembled before this check because it carries the flag that decides
  // whether a failed load is tolerated.
  if (!loaded && !config->GetIgnoreStorageReadFailure()) {
    ClearSubscriptions();
    DeleteControllers();
    if (index >= 0) _storageFiler->RemoveStorage(static_cast<uint64_t>(index));
    // With the index cleared, a later Deinit does not remove the same storage a second time.
    _storageIndex.reset();
    return ERR_INFO("Core::BaseBrain::Init").SetText(L"CANNOT READ STORAGE - JSON FILE(S) CORRUPTED");
  }
  _keyStorage->SetValue(kBaseBrainConfigKey, config, nullptr);

  const uint32_t watchDogTimeout = config->GetWatchDogTimeoutSec();
  if (watchDogTimeout != 0) {
    // 0 disables the watchdog and other values are raised to at least 10 seconds: 3 becomes 10, 30
    // stays 30. The object is only created here; Start sets it running.
    _watchDog = std::make_unique<WatchDog>(this, std::max<uint32_t>(watchDogTimeout, 10));
  } else {
    LogWriteCStr(_debugLog, 1, L"CoreWatchDog: Disabled");
  }

  if (config->GetOperationLogEnabled() && _operationLog != nullptr) {
    const Storage::OperationLogSettings settings = Storage::MakeOperationLogSettings(
        _rootFolder, config->GetOperationLogRetentionDays(), config->GetOperationLogTotalBytesLimit());
    files.CreateDirectory(std::wstring_view(settings.folder));
    _operationLog->Start(_keyStorage, settings);
  }

  // This also deletes the configuration value written above, but the watchdog and the operation
  // log have already taken their settings from it. The initial entries follow the deletion, since
  // they would be lost the other way round.
  if (_params.DeleteAllAtInit) _keyStorage->DeleteAllValues();
  if (!_params.InitialEntries.empty()) _keyStorage->SetValues(_params.InitialEntries, nullptr);

  // This handler is what executes the functions posted by TryDoVoidFuncSync; without it such an
  // event would die unrun. The Subscribe calls here run directly, as the queue has no thread yet.
  Subscribe(ToEventId(BrainEventId::DoVoidFunc), [](const Sync::Event& event) {
    static_cast<const Sync::DoVoidFuncEvent&>(event).func();
  });
  // The kick travels through the queue, so it stops coming when a handler blocks the brain thread,
  // which is the condition the watchdog watches for.
  Subscribe(ToEventId(BrainEventId::NewSecond), [this](const Sync::Event&) {
    if (_watchDog) _watchDog->Kick();
  });
  Subscribe(ToEventId(BrainEventId::NewMinute), [this](const Sync::Event&) { PublishEventStatistics(); });
  // The CPU load is sampled on each second event, and the minute handler below publishes the
  // minimum, average and maximum of those samples.
  Subscribe(ToEventId(BrainEventId::NewSecond), [this](const Sync::Event&) { _hardware->UpdateCpu(); });
  Subscribe(ToEventId(BrainEventId::NewMinute), [this](const Sync::Event&) { PublishProcessStatistics(); });
  return ERR_INFO("Core::BaseBrain::Init");
}

ErrInfo BaseBrain::Start() {
  // A failure of the queue is logged when its result ends; the brain's Start reports success.
  const ErrInfo queueStarted = _eventQueue->Start();
  // Posted before the first Tick, so the start handlers run ahead of any second, minute or hour
  // event from the ticker.
  Send(Sync::MakeEvent(ToEventId(BrainEventId::Start)));
  Tick();
  if (_watchDog) _watchDog->Start();
  return ERR_INFO("Core::BaseBrain::Start");
}

void BaseBrain::Stop() {
  // The watchdog stops first because the kicks end with the ticker and the queue, and it would
  // otherwise take an orderly stop for a hang. Waiting for the ticker then ensures that no Tick is
  // still posting while the queue stops.
  if (_watchDog) _watchDog->Stop();
  _ticker->StopAndWait();
  const ErrInfo queueStopped = _eventQueue->Stop(true);  // a failure is logged when it ends
  if (auto selfCheck = std::dynamic_pointer_cast<Storage::KeyStorageSelfCheck>(_keyStorage)) {
    // The ended thread's id is withdrawn before the stop handlers run, because they run on the
    // calling thread and may use the storage there.
    selfCheck->SetStorageQueueThreadId(0);
  }
  SendSync(Sync::MakeEvent(ToEventId(BrainEventId::Stop)));
}

void BaseBrain::Deinit() {
  // Handlers may refer to controllers, so the subscriptions go first and no handler can be reached
  // once its controller is gone.
  ClearSubscriptions();
  DeleteControllers();
  _retiredHandlers.clear();
  // The index is empty after a failed Init or an earlier Deinit, and then there is nothing to
  // remove.
  if (_storageIndex) _storageFiler->RemoveStorage(static_cast<uint64_t>(*_storageIndex));
  _storageIndex.reset();
}

bool BaseBrain::RegisterController(std::unique_ptr<BaseController> controller) {
  if (controller == nullptr) return false;
  const int32_t id = controller->GetControllerId();
  if (id == 0 || _controllers.count(id) != 0) return false;
  _controllers.emplace(id, std::move(controller));
  return true;
}

void BaseBrain::ClearSubscriptions() { _subscriptions.clear(); }

void BaseBrain::DeleteControllers() { _controllers.clear(); }

bool BaseBrain::IsBrainThread() const {
  const uint32_t queueThread = _eventQueue->GetThreadId();
  // Id 0 means that no queue thread runs, so the answer is then false for every caller. Code that
  // may run directly in that state has to test for 0 separately, as SendSync and TryDoVoidFuncSync
  // do.
  return queueThread != 0 && queueThread == CurrentThreadId();
}

void BaseBrain::OnEvent(const Sync::EventPtr& event) {
  _eventStatistic->Begin(static_cast<int64_t>(GetPerfCounter()));
  SendSync(event);
  // Retired handlers are released here and not in SendSync, because SendSync can be nested inside
  // a running handler. The release counts towards the measured time of the event.
  _retiredHandlers.clear();
  _eventStatistic->Mark(static_cast<int64_t>(GetPerfCounter()));
}

void BaseBrain::SendSync(const Sync::EventPtr& event) {
  if (_eventQueue->GetThreadId() != 0 && !IsBrainThread()) {
    // The event pointer is captured by value, so the event stays alive even if this caller times
    // out before the brain thread reaches it. A timeout is only logged; the caller of SendSync is
    // not told.
    DoVoidFuncSync([this, event] { Dispatch(*event); });
    return;
  }
  // On the brain thread the handlers run at once, ahead of events still waiting in the queue.
  Dispatch(*event);
}

void BaseBrain::Dispatch(const Sync::Event& event) {
  auto found = _subscriptions.find(static_cast<uint32_t>(event.id));
  if (found == _subscriptions.end()) return;
  // Inserting into a std::map leaves references to its elements valid, so this one survives a
  // handler that subscribes to a new id.
  std::list<Subscription>& entries = found->second;
  // Entries never move, so handlers may subscribe (reached in this walk) and unsubscribe
  // (retired entries are unlinked when the walk meets them).
  for (auto entry = entries.begin(); entry != entries.end();) {
    // If entry 5 retires entry 6 further down the list, 6 is skipped and unlinked in this same
    // walk. If 6 retires 5, which the walk has passed, 5 stays linked until the next event of this
    // id.
    if (entry->sequence == 0) {
      entry = entries.erase(entry);
      continue;
    }
    entry->handler(event);
    ++entry;
  }
}

void BaseBrain::Send(const Sync::EventPtr& event) { _eventQueue->OnEvent(event); }

EventSubscriptionHandle BaseBrain::Subscribe(int32_t eventId, EventHandler handler) {
  // The result is shared with the posted function instead of living on this stack, since the
  // function may outlast the call. An empty handle means that the call did not finish in time, not
  // that the handler will never be added.
  auto result = std::make_shared<EventSubscriptionHandle>();
  const bool ran = TryDoVoidFuncSync([this, eventId, result, handler = std::move(handler)] {
    // Incrementing first makes 1 the first number given out, which leaves 0 free to mark retired
    // entries and empty handles.
    const int64_t sequence = ++_subscriptionCounter;
    _subscriptions[static_cast<uint32_t>(eventId)].push_back(Subscription{sequence, handler});
    *result = EventSubscriptionHandle{eventId, sequence};
  });
  // After a timeout the brain thread may still write *result: leave it alone.
  return ran ? *result : EventSubscriptionHandle{};
}

bool BaseBrain::Unsubscribe(const EventSubscriptionHandle& handle) {
  auto result = std::make_shared<bool>(false);
  const bool ran = TryDoVoidFuncSync([this, handle, result] {
    auto found = _subscriptions.find(static_cast<uint32_t>(handle.eventId));
    // A handle with sequence 0 has to be refused here, as it would otherwise match an entry that
    // is already retired.
    if (found == _subscriptions.end() || handle.sequence == 0) return;
    for (Subscription& entry : found->second) {
      if (entry.sequence != handle.sequence) continue;
      // The entry is only marked, not erased, because a walk in Dispatch may be standing on it.
      // The handler moves to the retired list so that it is not destroyed while the current event
      // is being handled. A second call with the same handle finds no match and returns false.
      entry.sequence = 0;
      _retiredHandlers.push_back(std::move(entry.handler));
      *result = true;
      return;
    }
  });
  return ran && *result;
}

void BaseBrain::DoVoidFuncSync(const std::function<void()>& function) { TryDoVoidFuncSync(function); }

bool BaseBrain::TryDoVoidFuncSync(const std::function<void()>& function) {
  // A brain thread that posted to its own queue and waited would block the very thread that has to
  // run the function, so it calls the function directly.
  if (_eventQueue->GetThreadId() == 0 || IsBrainThread()) {
    function();
    return true;
  }
  auto call = std::make_shared<SyncCall>();
  call->function = function;
  auto guard = std::make_shared<SyncCallGuard>(call);
  Send(Sync::MakeDoVoidFuncEvent([guard] {
    SyncCall& state = *guard->call;
    std::exception_ptr error;
    try {
      state.function();
    } catch (...) {
      // The exception is carried over to the waiting caller instead of leaving through the queue's
      // event handling.
      error = std::current_exception();
    }
    {
      // The result is set under the mutex that the caller's wait uses, so the change cannot slip
      // in between its check and its sleep.
      std::lock_guard<std::mutex> lock(state.mutex);
      state.error = error;
      state.done = true;
    }
    state.done_cv.notify_all();
  }));
  // From here on only the posted function holds the guard. If this reference were kept, a dropped
  // event could not destroy the guard during the wait, and the caller would sit out the full
  // timeout.
  guard.reset();

  foundation::Clock& clock = foundation::CurrentClock();
  // A negative setting counts as 0. The default of 1000 * 1000 ms is 1000 seconds, a little under
  // 17 minutes.
  const uint64_t deadline =
      clock.DeadlineAfterMs(static_cast<uint64_t>(std::max<int64_t>(_syncCallTimeoutMs.load(), 0)));
  bool dropped = false;
  {
    std::unique_lock<std::mutex> lock(call->mutex);
    // The predicate is tested before sleeping as well, so an event that was dropped or finished
    // before this point ends the wait at once.
    clock.WaitUntil(lock, call->done_cv, deadline, [&call] { return call->done || call->dropped; });
    // A function that threw sets both error and done, so the error has to be looked at first or it
    // would be reported as success.
    if (call->error) std::rethrow_exception(call->error);
    if (call->done) return true;
    // The flag is copied out so that the function below runs without the mutex held.
    dropped = call->dropped;
  }
  if (dropped) {
    // The queue stopped before the call ran: with no brain thread it runs here, as any call
    // made after Stop does.
    if (_eventQueue->GetThreadId() == 0) {
      function();
      return true;
    }
    return false;
  }
  // The error object is a temporary that is logged when it ends; the caller learns of the timeout
  // only from the false result.
  ERR_INFO("Core::BaseBrain::DoVoidFuncSync").SetText(L"Reply timeout");
  return false;
}

void BaseBrain::Tick() {
  // The first tick runs on the starting thread and arms the next one before it is done.
  std::lock_guard<std::mutex> lock(_tickMutex);
  const int64_t now = GetWallTime100ns() / 10000;
  // The wall time is in units of 100 ns, so dividing by 10000 gives milliseconds. At 345 ms past a
  // second the wait is 655 ms, and exactly on a second it is 1000 ms.
  const uint32_t untilNextSecond = static_cast<uint32_t>(1000 - now % 1000);
  // At 995 ms the remaining 5 ms become 10, so the timer fires just after the second. If it fires
  // slightly early, the second is unchanged, nothing is posted, and this short wait brings the
  // next try.
  _ticker->Start(std::max<uint32_t>(untilNextSecond, 10));
  // For now = 3,725,000 ms the fields are second 5, minute 2 and hour 1.
  const int64_t second = (now / 1000) % 60;
  const int64_t minute = (now / 60000) % 60;
  const int64_t hour = (now / 3600000) % 24;

  // The first step has nothing to compare with. Without this return, the zero starting values
  // would look like changes and post false minute and hour events at start.
  if (!_tickInitialised) {
    _tickInitialised = true;
    _lastSecond = second;
    _lastMinute = minute;
    _lastHour = hour;
    return;
  }
  const bool post = !_params.NoSecondEvents;
  // The fields are compared, not counted, so a late tick that goes from second 58 to second 1
  // posts one second event, not three. The stored fields are updated even when posting is off.
  if (second != _lastSecond) {
    _lastSecond = second;
    if (post) Send(std::make_shared<Sync::NewSecondEvent>(static_cast<int32_t>(minute), static_cast<int32_t>(second)));
  }
  // When several fields change together, the events go out as second, minute, hour: at 11:00:00
  // these are NewSecond(0, 0), NewMinute(0) and NewHour(11).
  if (minute != _lastMinute) {
    _lastMinute = minute;
    if (post) Send(std::make_shared<Sync::NewMinuteEvent>(static_cast<int32_t>(minute)));
  }
  if (hour != _lastHour) {
    _lastHour = hour;
    if (post) Send(std::make_shared<Sync::NewHourEvent>(static_cast<int32_t>(hour)));
  }
}

void BaseBrain::DeclareStatistics() {
  for (const StatisticItem& item : kStatisticItems) _statistics->DeclareItem(item.path, std::wstring(item.caption));
}

void BaseBrain::PublishEventStatistics() {
  const IntervalStatisticSnapshot snapshot = _eventStatistic->TakeSnapshot(true);
  _statistics->SetValue(L"Core/EventProcessingTime/steps", static_cast<int64_t>(snapshot.steps));
  _statistics->SetValue(L"Core/EventProcessingTime/max", NonNegative(snapshot.max));
  _statistics->SetValue(L"Core/EventProcessingTime/avg", NonNegative(snapshot.avg));
  _statistics->SetValue(L"Core/EventProcessingTime/min", NonNegative(snapshot.min));
  // The ratio is a fraction and the item is a percentage, so 0.257 is published as 25.
  _statistics->SetValue(L"Core/EventProcessingTime/ratio", WholeUInt32(snapshot.ratio * 100.0));
  snapshot.Log();
}

void BaseBrain::PublishProcessStatistics() {
  if (_debugLog) _debugLog->WriteAlways(_hardware->LogCpu());
  _statistics->SetValue(L"Core/CPU/min", WholeUInt32(_hardware->GetCpuLoadMin()));
  _statistics->SetValue(L"Core/CPU/avg", WholeUInt32(_hardware->GetCpuLoadAvg()));
  _statistics->SetValue(L"Core/CPU/max", WholeUInt32(_hardware->GetCpuLoadMax()));
  // The CPU figures must be logged and published before this reset, which starts the next
  // interval. Memory and handles work the other way round: they are refreshed first and then
  // logged.
  _hardware->ResetCpu();
  _hardware->UpdateMemory();
  _hardware->UpdateHandles();
  if (_debugLog) {
    _debugLog->WriteAlways(_hardware->LogMemory());
    _debugLog->WriteAlways(_hardware->LogHandles());
  }
  _statistics->SetValue(L"Core/Memory/shared", static_cast<int64_t>(_hardware->GetMemoryShared()));
  _statistics->SetValue(L"Core/Memory/private", static_cast<int64_t>(_hardware->GetMemoryPrivate()));
  _statistics->SetValue(L"Core/Memory/total", static_cast<int64_t>(_hardware->GetMemoryTotal()));
}

}  // namespace Core
