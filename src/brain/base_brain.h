#pragma once
// The core object of the service: it owns the event queue and so the brain thread, the key
// storage with its filer, proxy and operation log, the one-second ticker, the optional
// watchdog, the statistics and the controllers. On top of the queue it offers subscriptions of
// handlers to event ids, sending events, and synchronous calls that run a function on the
// brain thread and wait for it. A product derives its own brain from it.
//
// Threads: the application thread runs the constructor, Init, Start, Stop, Deinit and the
// destructor; the brain thread runs every handler and every synchronous call; the timer thread
// runs the tick. Before Start and after Stop synchronous calls run on the calling thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brain/base_brain_config.h"
#include "brain/base_controller.h"
#include "brain/event_queue_interface.h"
#include "foundation/errors/err_info.h"
#include "foundation/metrics/registry.h"
#include "storage/key_storage_interface.h"

class IDebugLog;
class IHardwareComputation;
class IntervalStatistic;
class StatisticCollector;
namespace cmn {
class SimpleTimerCb;
}
namespace Storage {
class IKeyStorageFiler;
class IStorageOwner;
class KeyStorageLogger;
}  // namespace Storage

namespace Core {

class WatchDog;

struct BrainInitParams {
  BaseBrainConfigDefaults ConfigDefaults;
  std::wstring RootFolder;  // empty: the application folder
  std::wstring StorageFolderName = L"storage";
  std::wstring EditFolderName = L"storage-edit";
  bool NoSecondEvents = false;   // the ticker posts no second, minute or hour events
  bool DeleteAllAtInit = false;  // Init deletes every stored value after loading
  std::vector<Storage::KeyValueEntry> InitialEntries;  // stored by Init
};

// Names one subscription: the event id and a sequence number (never 0).
struct EventSubscriptionHandle {
  int32_t eventId = 0;
  int64_t sequence = 0;
};

using EventHandler = std::function<void(const Sync::Event& event)>;

class BaseBrain : public Sync::IEventListener {
 public:
  // How long a synchronous call from another thread waits for the brain thread.
  static constexpr std::chrono::milliseconds kSyncCallTimeout{1000 * 1000};

  explicit BaseBrain(const BrainInitParams& params);
  BaseBrain(const BaseBrain&) = delete;
  BaseBrain& operator=(const BaseBrain&) = delete;
  ~BaseBrain() override;

  // Loads the storage, reads and rewrites "BaseBrainConfig", sets up the watchdog, the
  // operation log and the brain's own handlers. Fails with "CANNOT READ STORAGE - JSON FILE(S)
  // CORRUPTED" when the storage does not load and that is not to be ignored.
  virtual ErrInfo Init();
  // Starts the brain thread, posts the brain-started event, starts the ticker and the watchdog.
  virtual ErrInfo Start();
  // Stops the watchdog, the ticker (for good) and the queue (after it has handled every queued
  // event), then runs the brain-stopping handlers on the calling thread.
  virtual void Stop();
  // Drops the subscriptions and the controllers and removes the storage from the filer.
  virtual void Deinit();

  // Any thread; runs on the brain thread.
  EventSubscriptionHandle Subscribe(int32_t eventId, EventHandler handler);
  // True when the subscription existed. A handler may unsubscribe itself while it runs.
  bool Unsubscribe(const EventSubscriptionHandle& handle);
  // The handlers of the event's id run before this returns (on the brain thread when it runs);
  // an exception of a handler reached from another thread is thrown again here.
  virtual void SendSync(const Sync::EventPtr& event);
  // Posts the event; its handlers run later on the brain thread. Dropped after Stop.
  void Send(const Sync::EventPtr& event);
  // Runs the function on the brain thread and returns when it has run; its exception is thrown
  // again here. After the timeout "Reply timeout" is logged and the call returns normally; the
  // function may still run later, on its own copy.
  void DoVoidFuncSync(const std::function<void()>& function);
  // The same; false when it timed out (or the function could not run).
  bool TryDoVoidFuncSync(const std::function<void()>& function);
  // The wait of a synchronous call; tests shorten it.
  void SetSyncCallTimeout(std::chrono::milliseconds timeout) { _syncCallTimeoutMs.store(timeout.count()); }

  // True on the brain thread while it runs.
  bool IsBrainThread() const;
  // The queue's listener: dispatches one event on the brain thread.
  void OnEvent(const Sync::EventPtr& event) override;
  // One step of the one-second ticker: re-arms it for the next full second and posts the
  // second, minute and hour events whose wall-clock (UTC) field changed. The first step only
  // records the fields. Timer thread (and Start).
  void Tick();

  // Registers a controller (on the application thread, during Init); the brain owns it. False,
  // and the controller deleted, for id 0 or an id already registered.
  bool RegisterController(std::unique_ptr<BaseController> controller);

  metrics::Registry& GetMetricsRegistry() { return _metrics; }
  const std::shared_ptr<IDebugLog>& GetDebugLog() const { return _debugLog; }
  const std::wstring& GetRootFolder() const { return _rootFolder; }
  const std::wstring& GetStorageFolder() const { return _storageFolder; }
  // For code on the brain thread.
  const std::shared_ptr<Storage::IKeyStorage>& GetKeyStorage() const { return _keyStorage; }
  // For other threads.
  const std::shared_ptr<Storage::IKeyStorage>& GetStorageProxy() const { return _storageProxy; }
  const std::shared_ptr<Storage::IKeyStorageFiler>& GetStorageFiler() const { return _storageFiler; }
  const std::shared_ptr<Storage::KeyStorageLogger>& GetOperationLog() const { return _operationLog; }
  const std::shared_ptr<StatisticCollector>& GetStatistics() const { return _statistics; }
  const std::shared_ptr<IHardwareComputation>& GetHardwareComputation() const { return _hardware; }
  const std::map<int32_t, std::unique_ptr<BaseController>>& GetControllers() const { return _controllers; }
  Sync::IEventQueue& GetEventQueue() { return *_eventQueue; }
  // Null when the watchdog is disabled.
  const WatchDog* GetWatchDog() const { return _watchDog.get(); }
  const BrainInitParams& GetInitParams() const { return _params; }

 protected:
  void DeclareStatistics();
  void PublishEventStatistics();
  void PublishProcessStatistics();

 private:
  struct Subscription {
    int64_t sequence = 0;  // 0: retired, unlinked at the next dispatch of its id
    EventHandler handler;
  };

  // Runs the handlers of the event's id on this thread.
  void Dispatch(const Sync::Event& event);
  void ClearSubscriptions();
  void DeleteControllers();

  metrics::Registry _metrics;
  std::shared_ptr<IDebugLog> _debugLog;
  std::wstring _rootFolder;
  std::unique_ptr<Sync::IEventQueue> _eventQueue;
  std::unique_ptr<IntervalStatistic> _eventStatistic;
  std::shared_ptr<IHardwareComputation> _hardware;
  std::shared_ptr<StatisticCollector> _statistics;
  std::unique_ptr<WatchDog> _watchDog;

  std::unique_ptr<cmn::SimpleTimerCb> _ticker;
  // The ticker's state, guarded by _tickMutex (Start's tick and the timer thread's).
  std::mutex _tickMutex;
  bool _tickInitialised = false;
  int64_t _lastSecond = 0;
  int64_t _lastMinute = 0;
  int64_t _lastHour = 0;

  std::wstring _storageFolder;
  std::shared_ptr<Storage::IKeyStorage> _keyStorage;
  std::shared_ptr<Storage::IKeyStorage> _storageProxy;
  // Applies the filer's edit files and collects its backups on the brain thread.
  std::shared_ptr<Storage::IStorageOwner> _storageOwner;
  std::shared_ptr<Storage::IKeyStorageFiler> _storageFiler;
  std::shared_ptr<Storage::KeyStorageLogger> _operationLog;
  std::optional<int64_t> _storageIndex;  // set while the filer holds the storage

  // Brain thread only (or the driving thread while there is no brain thread).
  int64_t _subscriptionCounter = 0;
  std::map<uint32_t, std::list<Subscription>> _subscriptions;  // ids compared as unsigned
  std::map<int32_t, std::unique_ptr<BaseController>> _controllers;
  const BrainInitParams _params;
  std::vector<EventHandler> _retiredHandlers;  // kept until the current event is handled

  std::atomic<int64_t> _syncCallTimeoutMs{kSyncCallTimeout.count()};
};

}  // namespace Core
