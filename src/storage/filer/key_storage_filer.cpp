/*
 * Keeps registered key storages mirrored to disk. Change notifications land in a pending map,
 * where a later change replaces an earlier one under the same folder, type and key. One writer
 * thread swaps the map out, merges it with changes held after failures and writes folder by
 * folder, backing off when a write fails. Idle seconds go to backups and to importing edited
 * files, both of which run work on the storage's owner. Locks are taken in the order _controlLock,
 * _entriesLock, _queueLock; _held, _mirrorDebt and _retry have no lock and belong to the writer
 * thread.
 */
#include "storage/filer/key_storage_filer.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/err_info.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/paths.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"
#include "storage/filer/batch_writer.h"
#include "storage/filer/edit_import.h"
#include "storage/filer/folder_loader.h"
#include "storage/filer/record_file_names.h"
#include "storage/record_keys.h"

namespace Storage {
namespace {

const fs::ScopedFSUser g_keyStorageFilerFsUser;

UnpackedValue UtcNow() {
  UnpackedValue now;
  now.SetSystemTime();
  return now;
}

// The place of a code point among UTF-16 code units: characters above U+FFFF are written as
// surrogates (0xD800..0xDFFF), so they sort before U+E000..U+FFFF.
uint32_t Utf16Weight(wchar_t c) noexcept {
  const auto value = static_cast<uint32_t>(c);
  // The shift puts U+E000..U+FFFF above the last code point, 0x10FFFF. U+E000 weighs 0x11E000 and
  // U+1F600 keeps 0x1F600, so U+1F600 sorts first, as its leading surrogate 0xD83D does in UTF-16.
  return value >= 0xE000 && value <= 0xFFFF ? value + 0x110000 : value;
}

// Orders texts by their UTF-16 code units, a shorter text first on a common start.
int CompareUtf16(const std::wstring& a, const std::wstring& b) noexcept {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    return Utf16Weight(a[i]) < Utf16Weight(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// One normal form with a trailing separator lets folder texts be compared directly and file names
// be appended. The string is shared because each PendingKey carries it, which also keeps it alive
// after its entry is removed.
std::shared_ptr<const std::wstring> NormalizedFolder(const wchar_t* folder) {
  std::wstring path(folder);
  NormalizePath(path);
  EnsureTrailingSeparator(path);
  return std::make_shared<const std::wstring>(std::move(path));
}

bool IsEmptyText(const wchar_t* text) { return text == nullptr || *text == L'\0'; }

}  // namespace

std::shared_ptr<IKeyStorageFiler> CreateKeyStorageFiler() {
  return std::make_shared<KeyStorageFiler>();
}

// The folder is compared first so that one folder's records stand together in the map;
// WritePending cuts its batches on that.
bool KeyStorageFiler::PendingKeyLess::operator()(const PendingKey& a,
                                                 const PendingKey& b) const noexcept {
  // Keys from one entry share the folder pointer, so the text comparison is skipped for them.
  // Different pointers with equal text still count as the same folder.
  if (a.folder != b.folder) {
    if (const int order = CompareUtf16(*a.folder, *b.folder); order != 0) return order < 0;
  }
  if (const int order = CompareUtf16(a.typeId, b.typeId); order != 0) return order < 0;
  return CompareUtf16(a.key, b.key) < 0;
}

// _statistics reads _log in its initialiser, so _log has to be declared before it in the class.
// The null test comes first because the stream state can only be asked of an existing log.
KeyStorageFiler::KeyStorageFiler()
    : _pending(std::make_unique<PendingMap>()),
      _log(GetEnvironmentDebugLog()),
      _statistics(_log == nullptr || _log->GetLogStreamState(L"KvsFilerStatistics") != 1) {}

KeyStorageFiler::~KeyStorageFiler() {
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    count = _entries.size();
  }
  // Counts down, since each removal also drops vacated slots at the end. With slots 0, 1 (vacant)
  // and 2, removing 2 drops 1 as well, the call for 1 finds nothing, and the call for 0 empties
  // the list and stops the writer. _entriesLock is not held here because RemoveStorage takes it
  // itself.
  for (size_t index = count; index-- > 0;) RemoveStorage(index);
}

// Returns the slot index that the other methods take, or -1 when the storage or one of the folders
// is missing; in that case nothing has been registered or created.
int64_t KeyStorageFiler::AddStorage(std::shared_ptr<IKeyStorage> storage, const wchar_t* folder,
                                    const wchar_t* backupFolder, const wchar_t* editFolder,
                                    std::shared_ptr<IStorageOwner> owner) {
  if (storage == nullptr || IsEmptyText(folder) || IsEmptyText(backupFolder) ||
      IsEmptyText(editFolder)) {
    return -1;
  }
  std::shared_ptr<const std::wstring> storageFolder = NormalizedFolder(folder);
  // Usually there already; a failure shows at the first write.
  fs::GetFS().CreateDirectory(std::wstring_view(JoinPath(*storageFolder, kMirrorFolderName)));
  std::shared_ptr<EditImport> edits;
  if (FindEditFolder(editFolder)) edits = std::make_shared<EditImport>(*NormalizedFolder(editFolder));

  std::lock_guard<std::mutex> control(_controlLock);
  std::lock_guard<std::mutex> lock(_entriesLock);
  const bool wasEmpty = _entries.empty();
  // The first vacated slot is reused before the list grows: with slots A, vacant, C the new
  // storage gets 1. Entries are not shifted, because subscriptions and callers hold their indexes.
  size_t index = 0;
  while (index < _entries.size() && _entries[index].storage != nullptr) ++index;
  if (index == _entries.size()) _entries.emplace_back();
  StorageEntry& entry = _entries[index];
  entry.storage = storage;
  entry.owner = std::move(owner);
  entry.folder = std::move(storageFolder);
  entry.backupFolder = NormalizedFolder(backupFolder);
  // The listener needs _entriesLock, held here, so a change arriving from another thread waits
  // until the entry is complete. It captures this, so the subscription has to end before the filer
  // does; RemoveStorage sees to that.
  entry.subscription = storage->SubscribeAll(
      [this, index](const std::vector<NotifyStruct>& changes) { OnStorageChanged(index, changes); });
  // A reused slot must not inherit the schedule of the storage that held it before; the time since
  // the last backup counts from now.
  entry.schedule = BackupSchedule{};
  entry.schedule.lastBackup = UtcNow();
  entry.edits = std::move(edits);
  entry.exclusions = nullptr;
  // One writer serves all entries, so only the first one starts it. StartWriter takes _queueLock
  // under _entriesLock; code holding _queueLock must therefore not ask for _entriesLock.
  if (wasEmpty) StartWriter();
  return static_cast<int64_t>(index);
}

// Vacates the slot and trims vacant slots from the end only, so the indexes of the remaining
// storages stay valid. Changes already queued are still written, since their keys hold the folder
// and the map holds the values.
void KeyStorageFiler::RemoveStorage(uint64_t index) {
  std::lock_guard<std::mutex> control(_controlLock);
  bool emptied = false;
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    const bool wasEmpty = _entries.empty();
    if (index < _entries.size() && _entries[index].storage != nullptr) {
      StorageEntry& entry = _entries[index];
      entry.storage->Unsubscribe(entry.subscription);
      entry = StorageEntry{};
    }
    while (!_entries.empty() && _entries.back().storage == nullptr) _entries.pop_back();
    // wasEmpty keeps a call on an already empty list from stopping the writer a second time.
    emptied = !wasEmpty && _entries.empty();
  }
  // The writer's idle work takes the entries lock, so it is stopped without holding it.
  if (emptied) StopWriter();
}

void KeyStorageFiler::SetArchiveFactory(std::shared_ptr<IArchiveFactory> factory) {
  std::lock_guard<std::mutex> lock(_backupSettingsLock);
  // BackupStorage copies this pointer under the same lock, so a backup under way finishes with the
  // factory it began with.
  _archiveFactory = std::move(factory);
}

void KeyStorageFiler::SetBackupSettings(const BackupSettings& settings) {
  std::lock_guard<std::mutex> lock(_backupSettingsLock);
  _backupSettings = settings;
}

void KeyStorageFiler::AddExclusion(uint64_t index, const std::wstring& typeId) {
  std::lock_guard<std::mutex> lock(_entriesLock);
  if (index >= _entries.size() || _entries[index].storage == nullptr) return;
  StorageEntry& entry = _entries[index];
  // Copy, extend, replace: other methods take the pointer under the lock and read the set after
  // releasing it, so a published set must not be changed in place.
  auto exclusions = entry.exclusions != nullptr ? std::make_shared<Exclusions>(*entry.exclusions)
                                                : std::make_shared<Exclusions>();
  exclusions->insert(typeId);
  entry.exclusions = std::move(exclusions);
}

void KeyStorageFiler::DeleteAll() {
  // The loop ends at the first index past the list; a vacated slot returns true and does not cut
  // it short.
  for (uint64_t index = 0; DeleteAllOfEntry(index); ++index) {
  }
}

bool KeyStorageFiler::DeleteAllOf(uint64_t index) { return DeleteAllOfEntry(index); }

bool KeyStorageFiler::DeleteAllOfEntry(uint64_t index) {
  std::shared_ptr<IKeyStorage> storage;
  std::shared_ptr<const std::wstring> folder;
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    if (index >= _entries.size()) return false;
    // Copied so that the lock is free before DeleteAllValues, whose notifications come back
    // through OnStorageChanged and need _entriesLock.
    storage = _entries[index].storage;
    folder = _entries[index].folder;
    _entries[index].schedule.lastChange = UtcNow();
  }
  // The deletions reach the listener, which queues the removal of every record and mirror file.
  if (storage != nullptr) storage->DeleteAllValues();
  WaitIdle();
  // Sweeps up record files that no queued deletion names, such as those of records the storage did
  // not hold.
  if (folder != nullptr) DeleteRecordFiles(*folder);
  return true;
}

void KeyStorageFiler::LoadAll() {
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    count = _entries.size();
  }
  for (uint64_t index = 0; index < count; ++index) {
    // The first storage that fails to load ends the pass, and those after it are left as they
    // were.
    if (!LoadEntry(index)) return;
  }
}

bool KeyStorageFiler::Load(uint64_t index) { return LoadEntry(index); }

bool KeyStorageFiler::LoadEntry(uint64_t index) {
  std::shared_ptr<IKeyStorage> storage;
  std::shared_ptr<const std::wstring> folder;
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    if (index >= _entries.size()) return false;
    storage = _entries[index].storage;
    folder = _entries[index].folder;
    _entries[index].schedule.lastChange = UtcNow();
    // Emptying the storage notifies the listener, which would queue the deletion of the very files
    // about to be read. While the flag is set, OnStorageChanged drops such changes; the load
    // itself puts its values in without notifying.
    _entries[index].loading = storage != nullptr;
  }
  if (storage == nullptr) return true;
  storage->DeleteAllValues();
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    // The index is checked again because the entry may have been removed while the lock was free.
    if (index < _entries.size()) _entries[index].loading = false;
  }
  if (folder == nullptr) return true;
  return LoadStorageFolder(*folder, *storage, _log.get());
}

void KeyStorageFiler::SaveAll() {
  for (uint64_t index = 0; Save(index); ++index) {
  }
}

// Queues the whole storage and returns without waiting for the disk. Only existing values are
// queued, so files of records no longer in the storage are not deleted by it. False means the
// index is past the list.
bool KeyStorageFiler::Save(uint64_t index) {
  std::shared_ptr<IKeyStorage> storage;
  std::shared_ptr<const std::wstring> folder;
  std::shared_ptr<const Exclusions> exclusions;
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    if (index >= _entries.size()) return false;
    storage = _entries[index].storage;
    folder = _entries[index].folder;
    exclusions = _entries[index].exclusions;
  }
  if (storage == nullptr) return true;
  // Held over the whole walk, so the writer takes all the records of this storage together rather
  // than part of them.
  std::lock_guard<std::mutex> lock(_queueLock);
  storage->ForEach([&](const std::wstring& key, const ValuePtr& value) {
    if (value != nullptr && value->IsPersistent() &&
        (exclusions == nullptr || exclusions->count(value->GetTypeName()) == 0)) {
      (*_pending)[PendingKey{folder, value->GetTypeName(), key}] = value;
    }
    return true;
  });
  _queueSignal.notify_all();
  return true;
}

// True means the writer has taken the queue, not that the files are written: TakeAndWritePending
// signals before it starts on the disk. The wait also ends when no writer is running, since nobody
// would empty the queue then, and the result is false if changes remain.
bool KeyStorageFiler::WaitIdle() {
  std::unique_lock<std::mutex> lock(_queueLock);
  // The writer runs on its own, whatever clock the process uses: a plain wait.
  _takenSignal.wait(lock, [this] { return _pending->empty() || !_writerRunning; });
  return _pending->empty();
}

void KeyStorageFiler::OnStorageChanged(uint64_t index, const std::vector<NotifyStruct>& changes) {
  std::shared_ptr<const std::wstring> folder;
  std::shared_ptr<const Exclusions> exclusions;
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    if (index >= _entries.size()) return;
    folder = _entries[index].folder;
    exclusions = _entries[index].exclusions;
    // Set before the filters below, so changes that are not filed also count as activity for the
    // backup schedule.
    _entries[index].schedule.lastChange = UtcNow();
    if (_entries[index].loading) return;
  }
  if (folder == nullptr) return;
  std::lock_guard<std::mutex> lock(_queueLock);
  bool queued = false;
  // A null newValue is a deletion and is queued as a null value. Setting a key to 1, then to 2,
  // then deleting it before the writer wakes leaves one entry, the deletion.
  for (const NotifyStruct& change : changes) {
    if (change.newValue != nullptr && !change.newValue->IsPersistent()) continue;
    if (change.oldValue != nullptr && !change.oldValue->IsPersistent()) continue;
    if (exclusions != nullptr && exclusions->count(change.typeId) != 0) continue;
    (*_pending)[PendingKey{folder, change.typeId, change.key}] = change.newValue;
    queued = true;
  }
  if (queued) _queueSignal.notify_all();
}

void KeyStorageFiler::StartWriter() {
  {
    std::lock_guard<std::mutex> lock(_queueLock);
    // Set here rather than by the thread, so that WaitIdle right after AddStorage waits.
    _writerRunning = true;
    _stopRequested = false;
  }
  _writer = os::StartThread("KvsFiler", [this] { FilerWriterThread(); });
}

// Returns once the writer has written what was pending and ended. The caller must not hold
// _queueLock or _entriesLock, as the writer needs both to finish.
void KeyStorageFiler::StopWriter() {
  {
    std::lock_guard<std::mutex> lock(_queueLock);
    _stopRequested = true;
    _queueSignal.notify_all();
  }
  if (_writer.joinable()) _writer.join();
  std::lock_guard<std::mutex> lock(_queueLock);
  _stopRequested = false;
}

// Holds _queueLock except while writing, doing idle work or waiting. Pending changes go before a
// stop request: the loop ends only when the queue is found empty.
void KeyStorageFiler::FilerWriterThread() {
  foundation::Clock& clock = foundation::CurrentClock();
  std::unique_lock<std::mutex> lock(_queueLock);
  for (;;) {
    _statistics.PrintIfNewMinute(_log.get());
    if (_pending->empty()) {
      if (_stopRequested) break;
      // A second without work runs the idle work; changes held after a failure are retried
      // when their back-off ends.
      const uint64_t second = clock.DeadlineAfterMs(1000);
      const bool retrying = HasUnwritten();
      // With a retry due in 300 ms the wait ends then instead of after the full second; with one
      // due in 5 s the second still ends it, and idle work goes on during the back-off.
      const uint64_t deadline = retrying ? std::min(second, _retry.DueAt()) : second;
      const bool notified =
          clock.WaitUntil(lock, _queueSignal, deadline, [this] { return !_pending->empty() || _stopRequested; });
      if (_pending->empty()) {
        if (_stopRequested) break;
        lock.unlock();
        if (retrying && _retry.IsDue(clock.PerfCounter())) {
          WritePending(PendingMap(), false);
        } else if (!notified && deadline == second) {
          // Reached only when the full second ran out with nothing queued; a wake for an earlier
          // retry deadline does not count as idle.
          RunIdleWork();
        }
        lock.lock();
        continue;
      }
    }
    TakeAndWritePending(lock);
  }
  lock.unlock();
  // Everything pending is written before a stop is honoured, held changes included: one more
  // attempt whatever the back-off. What still fails is lost to this run; the files on disk
  // keep the old values.
  if (HasUnwritten()) WritePending(PendingMap(), true);
  if (HasUnwritten() && _log != nullptr) {
    // Named by key, so that the operator knows which settings the next start will not have.
    std::wstring records;
    for (const auto& [record, value] : _held) {
      records += (records.empty() ? L": " : L", ") + record.typeId + L" '" + record.key + L"'";
    }
    _log->WriteAlways(L"Storage changes not written at stop: " + std::to_wstring(_held.size()) + L" records" +
                      records + L"; mirror files pending in " + std::to_wstring(_mirrorDebt.size()) + L" folders");
  }
  // A writer started later must not begin with the leftovers of this run.
  _held.clear();
  _mirrorDebt.clear();
  lock.lock();
  // Set last and under the lock, so WaitIdle is released only after the final attempt.
  _writerRunning = false;
  _takenSignal.notify_all();
}

// Entered and left with _queueLock held, but released in between: callers must check their
// conditions again afterwards.
void KeyStorageFiler::TakeAndWritePending(std::unique_lock<std::mutex>& lock) {
  _statistics.writeQueueLength.Add(_pending->size());
  // A fresh map goes in at once, so listeners can queue further changes while this one is being
  // written.
  std::unique_ptr<PendingMap> taken = std::exchange(_pending, std::make_unique<PendingMap>());
  _takenSignal.notify_all();
  lock.unlock();
  WritePending(std::move(*taken), false);
  // Frees the taken map before the lock is back, so that listeners do not wait for its
  // destruction.
  taken.reset();
  lock.lock();
}

void KeyStorageFiler::RunIdleWork() {
  for (uint64_t index = 0; BackupStorage(index); ++index) {
  }
  for (uint64_t index = 0; ImportStorageEdits(index); ++index) {
  }
}

// Runs on the writer thread without _queueLock. An empty map asks only for a retry of what is
// held; force ignores the back-off.
void KeyStorageFiler::WritePending(PendingMap&& taken, bool force) {
  // A newer change of a held record replaces it.
  for (auto& [record, value] : taken) _held.insert_or_assign(record, std::move(value));
  foundation::Clock& clock = foundation::CurrentClock();
  // During the back-off new changes are only merged into _held, to be written together with the
  // older ones.
  if (!force && !_retry.IsDue(clock.PerfCounter())) return;

  const bool measuring = _statistics.IsMeasuring();
  if (measuring) _statistics.writeTotal.Begin(FilerStatistics::Now());
  // Everything is taken out of _held, and only the records of folders that fail are put back
  // below.
  PendingMap work = std::exchange(_held, PendingMap());
  bool failed = false;
  // Folders whose only business is a mirror left unfinished.
  for (auto debt = _mirrorDebt.begin(); debt != _mirrorDebt.end();) {
    const bool hasChanges = std::any_of(work.begin(), work.end(),
                                        [&](const auto& entry) { return *entry.first.folder == debt->first; });
    // WriteFolder settles the debt of a folder with changes itself, just before its batch, so it
    // is left alone here.
    if (hasChanges) {
      ++debt;
      continue;
    }
    ErrInfo result = WriteMirrorFiles(debt->second, _flusher, &_statistics);
    if (result.IsOk()) {
      debt = _mirrorDebt.erase(debt);
    } else {
      _retry.Report(result, static_cast<int>(BatchStep::kMirrorFiles));
      failed = true;
      ++debt;
    }
  }
  // The map keeps one folder's records together.
  for (auto begin = work.begin(); begin != work.end();) {
    const std::wstring& folder = *begin->first.folder;
    auto end = std::find_if(begin, work.end(), [&](const auto& entry) { return *entry.first.folder != folder; });
    if (!WriteFolder(folder, begin, end)) {
      failed = true;
      // The folder is retried as a whole. Other folders in the same pass are still written and are
      // not held.
      for (auto entry = begin; entry != end; ++entry) _held.insert_or_assign(entry->first, entry->second);
    }
    begin = end;
  }
  if (failed) {
    // One failing folder starts the back-off for all of them, as there is a single retry state.
    _retry.Failed(clock.PerfCounter());
  } else {
    _retry.Succeeded(_log.get());
  }
  if (measuring) _statistics.writeTotal.Mark(FilerStatistics::Now());
}

// Writes one folder's records as one batch; false tells WritePending to hold them all. An unpaid
// mirror debt is settled first, and while that fails the new batch is not begun.
bool KeyStorageFiler::WriteFolder(const std::wstring& folder, PendingMap::iterator begin, PendingMap::iterator end) {
  if (auto debt = _mirrorDebt.find(folder); debt != _mirrorDebt.end()) {
    ErrInfo result = WriteMirrorFiles(debt->second, _flusher, &_statistics);
    if (!result.IsOk()) {
      _retry.Report(result, static_cast<int>(BatchStep::kMirrorFiles));
      return false;
    }
    _mirrorDebt.erase(debt);
  }
  const bool measuring = _statistics.IsMeasuring();
  WriteBatch batch;
  batch.folder = folder;
  for (auto entry = begin; entry != end; ++entry) {
    const PendingKey& record = entry->first;
    const std::wstring fileName = MakeValueFileName(record.typeId, record.key);
    WriteItem item{JoinPathW(folder.c_str(), fileName), MirrorFilePath(folder, fileName), {}};
    // A null value leaves the item without a text, which marks a deletion.
    if (entry->second != nullptr) {
      const int64_t start = measuring ? FilerStatistics::Now() : 0;
      std::string text;
      ErrInfo made = entry->second->ToEntryText(text, record.key);
      if (measuring) _statistics.serialize.AddStep(start, FilerStatistics::Now());
      if (!made.IsOk()) {
        // Both files keep the last text that could be made; only a deletion deletes.
        made.AddText(L"Storage item not written: " + item.mainPath);
        // The record is left out of the batch without failing it, so it is not held for a retry;
        // the next change of it brings it here again.
        continue;
      }
      item.text = std::move(text);
    }
    batch.items.push_back(std::move(item));
  }
  if (batch.items.empty()) return true;
  BatchStep stoppedAt = BatchStep::kDone;
  ErrInfo result = WriteBatchTransactional(batch, _flusher, &_statistics, stoppedAt);
  // The step reached decides, not the result.
  if (stoppedAt == BatchStep::kDone) return true;
  _retry.Report(result, static_cast<int>(stoppedAt));
  if (stoppedAt != BatchStep::kMirrorFiles) return false;
  // The records landed; their mirror files are owed before the folder's next batch.
  _mirrorDebt[folder] = std::move(batch.items);
  // Still a failure although the records landed: they are held again, and the next attempt settles
  // the debt and then writes them anew.
  return false;
}

// False only says that the index is past the list and ends the loop in RunIdleWork; a storage that
// is not due, vacant or unable to answer gives true.
bool KeyStorageFiler::BackupStorage(uint64_t index) {
  std::shared_ptr<IArchiveFactory> factory;
  std::shared_ptr<IStorageOwner> owner;
  std::shared_ptr<const std::wstring> backupFolder;
  std::shared_ptr<const Exclusions> exclusions;
  UnpackedValue now;
  int32_t retentionDays = 0;
  {
    // scoped_lock takes both mutexes without a fixed order between them, so it cannot deadlock
    // against code taking them the other way round.
    std::scoped_lock lock(_entriesLock, _backupSettingsLock);
    if (index >= _entries.size()) return false;
    StorageEntry& entry = _entries[index];
    if (_archiveFactory == nullptr || !_backupSettings.enabled || entry.storage == nullptr) {
      return true;
    }
    now = UtcNow();
    if (!entry.schedule.ShouldBackUpNow(now, _backupSettings.intervalHours)) return true;
    factory = _archiveFactory;
    owner = entry.owner;
    backupFolder = entry.backupFolder;
    exclusions = entry.exclusions;
    retentionDays = _backupSettings.retentionDays;
  }
  if (owner == nullptr || backupFolder == nullptr) return true;
  std::vector<BackupItem> items;
  if (!RunOnOwner(*owner, [&items, &exclusions](IKeyStorage& storage) { items = CollectForBackup(storage, exclusions.get()); })) {
    return true;  // still due: the next idle second tries again
  }
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    // Marked with the time read before collecting, and before the archive is written, so the
    // outcome of WriteBackup does not change the schedule.
    if (index < _entries.size()) _entries[index].schedule.MarkDone(now);
  }
  WriteBackup(*factory, items, *backupFolder, now, retentionDays, _log.get());
  return true;
}

// Hands EditImport two callbacks: one puts an edit into the storage on the owner, the other has
// the queued change written and tells whether it reached the disk. The return value works as in
// BackupStorage.
bool KeyStorageFiler::ImportStorageEdits(uint64_t index) {
  std::shared_ptr<IStorageOwner> owner;
  std::shared_ptr<EditImport> edits;
  std::shared_ptr<const std::wstring> folder;
  std::shared_ptr<const Exclusions> exclusions;
  {
    std::lock_guard<std::mutex> lock(_entriesLock);
    if (index >= _entries.size()) return false;
    owner = _entries[index].owner;
    edits = _entries[index].edits;
    folder = _entries[index].folder;
    exclusions = _entries[index].exclusions;
  }
  if (owner == nullptr || edits == nullptr || folder == nullptr) return true;
  edits->Run(
      [&](const std::wstring& key, ValuePtr value, const OperationContext& operation) {
        EditOutcome outcome;
        const std::wstring& type = value->GetTypeName();
        // Only what the filer keeps on disk comes from a file: a record the program holds in
        // memory alone is its own running state.
        if (!value->IsPersistent() || (exclusions != nullptr && exclusions->count(type) != 0)) {
          outcome.taken = true;
          outcome.refusal = NotFiledRefusal(type);
          return outcome;
        }
        // Stays false when the owner gave no storage or a stop came first, which sets an edit that
        // was not tried apart from one refused with a reason.
        outcome.taken = RunOnOwner(*owner, [&](IKeyStorage& storage) {
          // Checked on the owner's thread, against the record the edit would replace.
          const ValuePtr stored = storage.GetValue(key);
          outcome.refusal = KeyTypeRefusal(key, type, stored.get(), NewKeys::NoType);
          if (outcome.refusal.empty()) storage.SetValue(key, value, operation);
        });
        return outcome;
      },
      [&](const std::wstring& type, const std::wstring& key) { return WriteNow(PendingKey{folder, type, key}); },
      _log.get());
  return true;
}

// Only for the writer thread, as it reads _held and _mirrorDebt without a lock. During a back-off
// the change is merely held, so the answer is false.
bool KeyStorageFiler::WriteNow(const PendingKey& record) {
  {
    std::unique_lock<std::mutex> lock(_queueLock);
    if (!_pending->empty()) TakeAndWritePending(lock);
  }
  if (_held.count(record) != 0) return false;
  const auto debt = _mirrorDebt.find(*record.folder);
  if (debt == _mirrorDebt.end()) return true;
  const std::wstring mainPath = JoinPathW(record.folder->c_str(), MakeValueFileName(record.typeId, record.key));
  // The folder may owe mirror files of other records; only one for this record's own file makes
  // the answer false.
  return std::none_of(debt->second.begin(), debt->second.end(),
                      [&](const WriteItem& item) { return item.mainPath == mainPath; });
}

// Posts the work to the owner and waits for it. True only if the owner called it with a storage; a
// null storage or a stop gives false.
bool KeyStorageFiler::RunOnOwner(IStorageOwner& owner, std::function<void(IKeyStorage&)> work) {
  // Shared with the posted work, which the owner may still call or drop after this returned.
  struct Call {
    std::shared_ptr<QueueSync> queue;
    std::function<void(IKeyStorage&)> work;
    bool finished = false;
    bool ran = false;
  };
  auto call = std::make_shared<Call>(Call{_queue, std::move(work)});
  owner.Post([call](IKeyStorage* storage) {
    if (storage != nullptr) call->work(*storage);
    std::lock_guard<std::mutex> lock(call->queue->lock);
    // Both results are set under the queue's lock, so the waiting writer cannot miss them between
    // testing its condition and going to sleep.
    call->finished = true;
    call->ran = storage != nullptr;
    call->queue->signal.notify_all();
  });
  std::unique_lock<std::mutex> lock(_queueLock);
  for (;;) {
    _queueSignal.wait(lock, [&] { return call->finished || !_pending->empty() || _stopRequested; });
    // Tested before the stop flag, so work that has already run is reported even when a stop
    // arrives at the same moment.
    if (call->finished) return call->ran;
    // A stop cannot wait for an owner that may itself be waiting for the stop to end.
    if (_stopRequested) return false;
    // The queue is served during the wait because the owner's thread may itself be blocked in
    // WaitIdle, and would then not get to the posted work until the queue is taken.
    TakeAndWritePending(lock);
  }
}

}  // namespace Storage
