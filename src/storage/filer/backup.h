#pragma once
// Dated backups of a storage: when one is due, the archive that holds one member per record,
// and the removal of archives past their retention. Used on the filer's writer thread.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/time/unpacked_value.h"
#include "storage/value_base.h"

class IDebugLog;

namespace Storage {

class IArchiveFactory;
class IKeyStorage;

// The backup timing of one storage (UTC times; all zero = never).
struct BackupSchedule {
  UnpackedValue lastChange;
  UnpackedValue lastBackup;
  bool due = false;
  UnpackedValue dueSince;

  // A backup becomes due at a new UTC day or when the UTC hour divided by the interval (0
  // counts as 1) changes; a due backup waits until the storage has been unchanged for more
  // than 10 seconds, at most until it has been due for more than 60 seconds. True when it
  // should be made now.
  bool ShouldBackUpNow(const UnpackedValue& now, uint32_t intervalHours);
  // Records a backup made at `now`.
  void MarkDone(const UnpackedValue& now);
};

// One record of a backup.
struct BackupItem {
  std::wstring typeId;
  std::wstring key;
  ValuePtr value;
};

// Every record of the storage whose type is not excluded, persistent or not. On the storage's
// own thread.
std::vector<BackupItem> CollectForBackup(IKeyStorage& storage, const std::set<std::wstring>* exclusions);

// Writes the archive "<YYYYMMDD-HHMMSS>.zip" (of `now`) into the backup folder with the
// collected records, then deletes archives older than the retention. Writes "Backup to ..." and
// "Cleanup in ..." with their durations.
void WriteBackup(IArchiveFactory& factory, const std::vector<BackupItem>& items, const std::wstring& backupFolder,
                 const UnpackedValue& now, int32_t retentionDays, IDebugLog* log);

// Deletes the "*.zip" archives whose name begins with a date (YYYYMMDD) before the cutoff day
// number (days since 1970). A folder with a single archive keeps it.
void DeleteOldBackups(const std::wstring& folder, int64_t cutoffDay);

}  // namespace Storage
