#include "storage/key_storage_logger.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "foundation/debug_log/c_debug_log.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/json/json_value.h"
#include "foundation/text/format.h"
#include "foundation/text/paths.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"

namespace Storage {
namespace {

// A second of the monotonic clock after `ticks`, the clock's end when that would pass it.
uint64_t SecondAfter(uint64_t ticks) noexcept {
  return ticks > std::numeric_limits<uint64_t>::max() - foundation::kTicksPerSecond ? std::numeric_limits<uint64_t>::max()
                                                                                     : ticks + foundation::kTicksPerSecond;
}

}  // namespace

OperationLogSettings MakeOperationLogSettings(const std::wstring& rootFolder, uint32_t retentionDays,
                                              uint64_t totalBytesLimit) {
  OperationLogSettings settings;
  settings.folder = rootFolder + L"/operation_log";
  NormalizePath(settings.folder);
  settings.logName = L"operation_log";
  settings.retentionDays = retentionDays;
  settings.totalBytesLimit = totalBytesLimit;
  return settings;
}

KeyStorageLogger::KeyStorageLogger() = default;

KeyStorageLogger::~KeyStorageLogger() {
  // The storage must never call a logger that is gone: leave it first.
  if (_storage != nullptr) _storage->Unsubscribe(_subscription);
  if (_running.load()) {
    _running.store(false);
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _wakeUp = true;
    }
    _wake.notify_all();
  }
  if (_writer.joinable()) _writer.join();
}

void KeyStorageLogger::Start(std::shared_ptr<IKeyStorage> storage, const OperationLogSettings& settings) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_running.load() || storage == nullptr) return;

  DebugLogSettings logSettings;
  logSettings.logFolder = settings.folder;
  logSettings.logName = settings.logName;
  logSettings.LogSegmentSize = 50ULL * 1048576ULL;
  logSettings.TotalBytesLimit = settings.totalBytesLimit;
  logSettings.MaxDaysKeepAlive = settings.retentionDays;
  logSettings.LoggingLevel = 2;
  logSettings.TimeLogging = false;
  logSettings.ThreadIdLogging = false;
  logSettings.UseFilesFilter = false;
  logSettings.EntriesPerMinute = 10000;
  logSettings.WriteToDisk = true;
  logSettings.StackDumpInDebug = false;
  logSettings.synchronous = false;
  logSettings.rotateAfterWrite = true;
  fs::ScopedFSUser fsUser;
  fs::GetFS().CreateDirectory(std::wstring_view(settings.folder));  // an existing folder is fine
  _log = CDebugLog::CreateWithSettings(logSettings);

  // The listener holds the logger weakly: a notification that races the logger's end does
  // nothing, and the destructor unsubscribes it.
  std::weak_ptr<KeyStorageLogger> self = weak_from_this();
  _subscription = storage->SubscribeAll([self](const std::vector<NotifyStruct>& changes) {
    if (std::shared_ptr<KeyStorageLogger> logger = self.lock()) logger->OnChanges(changes);
  });
  _storage = std::move(storage);
  _running.store(true);
  try {
    _writer = os::StartThread("KvsOpLog", [this] { WriterThread(); });
  } catch (...) {
    _running.store(false);
    _storage->Unsubscribe(_subscription);
    _storage.reset();
    throw;
  }
}

std::shared_ptr<CDebugLog> KeyStorageLogger::GetDebugLog() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _log;
}

void KeyStorageLogger::OnChanges(const std::vector<NotifyStruct>& changes) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const NotifyStruct& change : changes) {
      if (change.context == nullptr) continue;
      auto [at, made] = _batches.try_emplace(change.context->operationId);
      if (made) {
        at->second.localTime.SetLocalTime();
        at->second.firstChange = foundation::CurrentClock().PerfCounter();
      }
      at->second.changes.push_back(change);
    }
  }
  std::lock_guard<std::mutex> lock(_mutex);
  _wakeUp = true;
  _wake.notify_all();
}

void KeyStorageLogger::WriterThread() {
  while (_running.load()) {
    std::unique_lock<std::mutex> lock(_mutex);
    foundation::Clock& clock = foundation::CurrentClock();
    // A second from now, or sooner when the oldest batch is a second old before that: a writer
    // that runs late still writes each batch at its second.
    uint64_t deadline = SecondAfter(clock.PerfCounter());
    for (const auto& [id, batch] : _batches) deadline = std::min(deadline, SecondAfter(batch.firstChange));
    clock.WaitUntil(lock, _wake, deadline, [this] { return _wakeUp; });
    _wakeUp = false;
    if (_batches.empty()) continue;
    // A batch is written once it is a second old on the monotonic clock.
    const uint64_t counter = clock.PerfCounter();
    for (auto at = _batches.begin(); at != _batches.end();) {
      if (counter - at->second.firstChange >= foundation::kTicksPerSecond) {
        _log->WriteAlways(FormatLine(at->second));
        at = _batches.erase(at);
      } else {
        ++at;
      }
    }
  }
  // Stopping: the batches still collecting are written too, so a run's last second is kept.
  std::lock_guard<std::mutex> lock(_mutex);
  for (const auto& [id, batch] : _batches) _log->WriteAlways(FormatLine(batch));
  _batches.clear();
}

std::wstring KeyStorageLogger::FormatLine(const OperationBatch& batch) const {
  wchar_t time[32];
  batch.localTime.WriteDateTime(time, L'/', L':', L' ');
  const OperationInfo& info = *batch.changes.front().context;
  std::wstring line = FormatWString(L"%ls @ %ls @ %ls @ %ls", time, info.source.c_str(), info.operation.c_str(),
                                    info.details.c_str());
  if (!_detailLogging.load()) return line;
  for (const NotifyStruct& change : batch.changes) {
    const ValuePtr& value = change.newValue != nullptr ? change.newValue : change.oldValue;
    std::wstring entryText;
    try {
      JSON::Value entry;
      value->ToEntry(entry, change.key);
      entry.Write(entryText);
    } catch (...) {
      entryText.clear();
    }
    line += FormatWString(L"\n%ls", entryText.c_str());
  }
  return line;
}

std::shared_ptr<KeyStorageLogger> CreateKeyStorageLogger() { return std::make_shared<KeyStorageLogger>(); }

}  // namespace Storage
