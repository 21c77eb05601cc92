#pragma once
// The storage filer (see key_storage_filer_interface.h). Storages' threads only queue their
// changes in the pending-write map; one writer thread takes the whole map at a time, writes one
// two-phase batch per storage folder, and after a second without work makes due backups and
// applies edit files. Lock order: the entries lock is released before the queue lock is taken;
// the backup check takes the entries lock and the backup-settings lock together.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/fs/files/group_flusher.h"
#include "storage/filer/backup.h"
#include "storage/filer/batch_writer.h"
#include "storage/filer/edit_import.h"
#include "storage/filer/filer_statistics.h"
#include "storage/filer/key_storage_filer_interface.h"
#include "storage/filer/write_retry.h"

class IDebugLog;

namespace Storage {

class KeyStorageFiler final : public IKeyStorageFiler {
 public:
  KeyStorageFiler();
  // Removes the storages still added (the owner normally has) and so stops the writer.
  ~KeyStorageFiler() override;
  KeyStorageFiler(const KeyStorageFiler&) = delete;
  KeyStorageFiler& operator=(const KeyStorageFiler&) = delete;

  int64_t AddStorage(std::shared_ptr<IKeyStorage> storage, const wchar_t* folder,
                     const wchar_t* backupFolder, const wchar_t* editFolder,
                     std::shared_ptr<IStorageOwner> owner) override;
  void RemoveStorage(uint64_t index) override;
  void SetArchiveFactory(std::shared_ptr<IArchiveFactory> factory) override;
  void SetBackupSettings(const BackupSettings& settings) override;
  void AddExclusion(uint64_t index, const std::wstring& typeId) override;
  void DeleteAll() override;
  bool DeleteAllOf(uint64_t index) override;
  void LoadAll() override;
  bool Load(uint64_t index) override;
  void SaveAll() override;
  bool Save(uint64_t index) override;
  bool WaitIdle() override;

 private:
  using Exclusions = std::set<std::wstring>;

  struct StorageEntry {
    std::shared_ptr<IKeyStorage> storage;  // null: a free entry
    std::shared_ptr<IStorageOwner> owner;
    std::shared_ptr<const std::wstring> folder;
    std::shared_ptr<const std::wstring> backupFolder;
    uint64_t subscription = 0;
    BackupSchedule schedule;
    // The edit folder when it existed as the storage was added; null otherwise. Used by the
    // writer thread alone.
    std::shared_ptr<EditImport> edits;
    // Set while Load empties the storage: those deletions are not filed, since the files are
    // what is about to be read.
    bool loading = false;
    // Replaced, never changed, so that readers may hold it without the lock.
    std::shared_ptr<const Exclusions> exclusions;
  };

  // One record of one storage folder; the map keeps one folder's records together.
  struct PendingKey {
    std::shared_ptr<const std::wstring> folder;
    std::wstring typeId;
    std::wstring key;
  };
  struct PendingKeyLess {
    bool operator()(const PendingKey& a, const PendingKey& b) const noexcept;
  };
  // The latest value of each changed record; null for a deletion.
  using PendingMap = std::map<PendingKey, ValuePtr, PendingKeyLess>;

  void OnStorageChanged(uint64_t index, const std::vector<NotifyStruct>& changes);
  // Empties the storage and loads its folder; the step of Load and LoadAll.
  bool LoadEntry(uint64_t index);
  bool DeleteAllOfEntry(uint64_t index);

  void StartWriter();
  void StopWriter();
  void FilerWriterThread();
  void RunIdleWork();
  // Swaps the pending map out under `lock` (held on entry and on return) and writes it
  // without the lock.
  void TakeAndWritePending(std::unique_lock<std::mutex>& lock);
  bool HasUnwritten() const { return !_held.empty() || !_mirrorDebt.empty(); }
  // Writes the taken changes together with those held from failed batches, one two-phase
  // batch per storage folder; what does not land is held again. While a back-off runs (and
  // `force` is false) the changes are only held.
  void WritePending(PendingMap&& taken, bool force);
  // Writes one folder's batch, first completing the mirror a landed batch left behind; false
  // when something failed (the changes are then held again).
  bool WriteFolder(const std::wstring& folder, PendingMap::iterator begin, PendingMap::iterator end);
  // False only for an index past the table.
  bool BackupStorage(uint64_t index);
  // False only for an index past the table.
  bool ImportStorageEdits(uint64_t index);
  // Writes what is pending now (unless a back-off holds it) and tells whether the record is on
  // disk on both sides: neither held for another attempt nor owed to the mirror.
  bool WriteNow(const PendingKey& record);
  // Runs the work on the storage's owner and waits for it; meanwhile the writer goes on writing
  // what the storages queue, so an owner that waits for the writer (WaitIdle) is never blocked
  // by it. False when the work did not run (the owner stopped, or the filer is stopping).
  bool RunOnOwner(IStorageOwner& owner, std::function<void(IKeyStorage&)> work);

  // Serialises AddStorage and RemoveStorage, so that the writer is started and stopped in step
  // with the table. Taken before the entries lock; the writer thread never takes it.
  std::mutex _controlLock;
  std::mutex _entriesLock;
  std::vector<StorageEntry> _entries;

  std::thread _writer;
  // The queue lock and signal, shared with work posted to a storage's owner, which may end
  // after the filer.
  struct QueueSync {
    std::mutex lock;
    std::condition_variable signal;
  };
  const std::shared_ptr<QueueSync> _queue = std::make_shared<QueueSync>();
  std::mutex& _queueLock = _queue->lock;
  std::condition_variable& _queueSignal = _queue->signal;
  // Notified when the writer takes the map and when it ends (WaitIdle).
  std::condition_variable _takenSignal;
  std::unique_ptr<PendingMap> _pending;
  bool _writerRunning = false;
  bool _stopRequested = false;

  // Writer thread only: changes whose batch did not land, written again after a back-off until
  // they land or a newer change of the same record replaces them.
  PendingMap _held;
  // Writer thread only: per storage folder, the mirror files of a landed batch that could not be
  // written; they are written before that folder's next batch may set its state on, since a
  // load after a cut-off batch takes the mirror as the complete old state.
  std::map<std::wstring, std::vector<WriteItem>> _mirrorDebt;
  WriteRetry _retry;
  // Writer thread only: makes the files of one step of a batch durable together.
  fs::GroupFlusher _flusher{"KvsFlush"};

  std::mutex _backupSettingsLock;
  std::shared_ptr<IArchiveFactory> _archiveFactory;
  BackupSettings _backupSettings;

  std::shared_ptr<IDebugLog> _log;
  FilerStatistics _statistics;
};

}  // namespace Storage
