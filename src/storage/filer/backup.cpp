/*
 * Times, collects and writes the backups of a storage. BackupSchedule latches a due backup until
 * MarkDone, CollectForBackup gathers the records as value pointers, and WriteBackup turns each
 * into entry text only while it fills the archive, then has DeleteOldBackups prune the folder by
 * the dates in the file names.
 */
#include "storage/filer/backup.h"

#include <algorithm>
#include <vector>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/fs/files/dir.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/paths.h"
#include "foundation/time/perf_counter.h"
#include "storage/filer/archive_writer.h"
#include "storage/filer/record_file_names.h"
#include "storage/key_storage_interface.h"

namespace Storage {
namespace {

const fs::ScopedFSUser g_backupFsUser;

// Seconds since 1970 of a time; 0 for a time never set.
int64_t Seconds(const UnpackedValue& time) {
  // A change time never set thus lies far in the past, and the storage counts as quiet.
  return time.year == 0 ? 0 : static_cast<int64_t>(time.GetSecondsSince1970());
}

}  // namespace

// Keeps state between calls: once due, it stays due on later calls until MarkDone. With an
// interval of 6, a last backup at 05:50 is in bucket 5/6 = 0, and 06:00 the same day gives 6/6 =
// 1, so one becomes due.
bool BackupSchedule::ShouldBackUpNow(const UnpackedValue& now, uint32_t intervalHours) {
  // A zero interval would divide by zero below.
  const uint32_t interval = std::max<uint32_t>(intervalHours, 1);
  if (!due) {
    const bool newDay = now.GetDateAsInteger() > lastBackup.GetDateAsInteger();
    // The bucket number falls back at midnight; the day comparison covers that case.
    const bool newBucket = now.hour / interval > lastBackup.hour / interval;
    if (!newDay && !newBucket) return false;
    due = true;
    dueSince = now;
  }
  const int64_t n = Seconds(now);
  // Both limits are strict and in whole seconds: a change 10 seconds ago still waits, 11 does not.
  // The 60-second limit keeps a constantly changing storage from putting its backup off forever.
  return n - Seconds(dueSince) > 60 || n - Seconds(lastChange) > 10;
}

// Leaves `lastChange` alone, since a backup changes no record.
void BackupSchedule::MarkDone(const UnpackedValue& now) {
  lastBackup = now;
  due = false;
  dueSince.Clear();
}

std::vector<BackupItem> CollectForBackup(IKeyStorage& storage, const std::set<std::wstring>* exclusions) {
  std::vector<BackupItem> items;
  storage.ForEach([&items, exclusions](const std::wstring& key, const ValuePtr& value) {
    // Null values are skipped before their type is asked; null `exclusions` excludes nothing.
    if (value != nullptr && (exclusions == nullptr || exclusions->count(value->GetTypeName()) == 0)) {
      items.push_back({value->GetTypeName(), key, value});
    }
    return true;
  });
  return items;
}

void WriteBackup(IArchiveFactory& factory, const std::vector<BackupItem>& items, const std::wstring& backupFolder,
                 const UnpackedValue& now, int32_t retentionDays, IDebugLog* log) {
  wchar_t stamp[32];
  now.WriteCompactDateTime(stamp);
  const std::wstring archivePath = JoinPathW(backupFolder.c_str(), std::wstring(stamp) + L".zip");
  const uint64_t t0 = GetPerfTimeMicroseconds();
  const std::unique_ptr<IArchiveWriter> writer = factory.CreateWriter();
  if (writer != nullptr) {
    // The writer's results are logged when they end and stop nothing: after a failed Open the
    // members are offered all the same.
    { const ErrInfo opened = writer->Open(archivePath); }
    for (const BackupItem& item : items) {
      std::string text;
      // A record whose text cannot be made is left out; its result logs why.
      if (!item.value->ToEntryText(text, item.key).IsOk()) continue;
      const ErrInfo added = writer->AddFile(text.data(), text.size(), MakeValueFileName(item.typeId, item.key));
    }
    const ErrInfo closed = writer->Close();
  }
  const uint64_t t1 = GetPerfTimeMicroseconds();
  if (log != nullptr) {
    log->WriteAlways(L"Backup to " + archivePath + L" elapsed: " + std::to_wstring((t1 - t0) / 1000) +
                     L" ms");
  }
  // A negative retention counts as 0, so the cutoff is never later than today. On day 20000 with 7
  // days kept, the cutoff is 19993, and an archive of day 19993 itself stays.
  const int64_t retention = std::max<int32_t>(retentionDays, 0);
  DeleteOldBackups(backupFolder, static_cast<int64_t>(now.GetDateAsInteger()) - retention);
  const uint64_t t2 = GetPerfTimeMicroseconds();
  if (log != nullptr) {
    log->WriteAlways(L"Cleanup in " + backupFolder + L" elapsed: " + std::to_wstring((t2 - t1) / 1000) +
                     L" ms");
  }
}

void DeleteOldBackups(const std::wstring& folder, int64_t cutoffDay) {
  const fs::Dir::ListNames archives(folder, L"*.zip", fs::Dir::kListFiles);
  const fs::Dir::PathList& paths = *archives.GetResult();
  // The count takes in every listed archive, dated or not.
  if (paths.size() <= 1) return;
  fs::IFS& layer = fs::GetFS();
  for (const std::wstring& path : paths) {
    UnpackedValue date;
    // Archives whose names do not start with a usable date are never deleted.
    if (!date.ParseCompactDate(GetFileNamePart(path)) || date.year < 1970) continue;
    if (static_cast<int64_t>(date.GetDateAsInteger()) < cutoffDay) {
      layer.DeleteFile(std::wstring_view(path));
    }
  }
}

}  // namespace Storage
