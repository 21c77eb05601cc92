#pragma once
// The operation log: listens to every change of a key storage, groups the changes by their
// operation record and writes one line per operation ("<local time> @ <source> @ <operation> @
// <details>") into a debug log of its own once the group is a second old. Changes without an
// operation record are not logged. The listener runs on the storage's thread and only appends
// to memory; a writer thread of the logger formats and hands the lines to the debug log.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/time/unpacked_value.h"
#include "storage/key_storage_interface.h"

class CDebugLog;

namespace Storage {

struct OperationLogSettings {
  std::wstring folder;
  std::wstring logName;
  uint32_t retentionDays = 365;
  uint64_t totalBytesLimit = 0;
};

// The settings the service uses under its root folder: the folder root + "/operation_log"
// (normalised), the name "operation_log", the given retention and size limit.
OperationLogSettings MakeOperationLogSettings(const std::wstring& rootFolder, uint32_t retentionDays,
                                              uint64_t totalBytesLimit);

class KeyStorageLogger : public std::enable_shared_from_this<KeyStorageLogger> {
 public:
  KeyStorageLogger();
  // Unsubscribes from the storage, then stops the writer thread: a pass under way still writes
  // the batches that are a second old; the others are dropped.
  ~KeyStorageLogger();
  KeyStorageLogger(const KeyStorageLogger&) = delete;
  KeyStorageLogger& operator=(const KeyStorageLogger&) = delete;

  // Creates the folder and the log, subscribes to every change of the storage and starts the
  // writer thread. Nothing when already running. Call on the storage's thread, on a logger held
  // by a shared pointer. Throws std::system_error when the thread cannot start (nothing stays
  // subscribed then).
  void Start(std::shared_ptr<IKeyStorage> storage, const OperationLogSettings& settings);
  bool IsRunning() const { return _running.load(); }

  // When on, each line is followed by the entry JSON of every change of the batch (the new
  // value, else the old one). Off from construction.
  void SetDetailLogging(bool on) { _detailLogging.store(on); }

  // The operation log's debug log; null until Start.
  std::shared_ptr<CDebugLog> GetDebugLog() const;

 private:
  struct OperationBatch {
    UnpackedValue localTime;
    uint64_t firstChange = 0;  // performance counter: a step of the wall clock does not hold it
    std::vector<NotifyStruct> changes;
  };

  void OnChanges(const std::vector<NotifyStruct>& changes);
  void WriterThread();
  std::wstring FormatLine(const OperationBatch& batch) const;

  std::shared_ptr<IKeyStorage> _storage;
  std::shared_ptr<CDebugLog> _log;
  SubscriptionHandle _subscription = 0;
  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::map<std::wstring, OperationBatch> _batches;
  std::atomic<bool> _running{false};
  std::atomic<bool> _detailLogging{false};
  bool _wakeUp = false;
  std::thread _writer;
};

// A new, stopped logger.
std::shared_ptr<KeyStorageLogger> CreateKeyStorageLogger();

}  // namespace Storage
