#pragma once
// The storage filer: keeps the persistent records of one or more key storages on disk, one JSON
// file per record mirrored in a sub-folder "copy", each batch of writes framed by a transaction
// state file so that the next load repairs a batch cut off by a crash. Changes are queued by the
// storages' threads and written by one writer thread of the filer. Every operation may be
// called from any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "storage/filer/archive_writer.h"
#include "storage/key_storage_interface.h"
#include "storage/storage_owner.h"

namespace Storage {

// When backups are made and how long they are kept.
struct BackupSettings {
  bool enabled = true;
  // A backup is due when the UTC hour divided by this changes (and at every new UTC day);
  // 0 counts as 1.
  uint32_t intervalHours = 1;
  // Archives dated more than this many days before today are deleted; a negative value counts
  // as 0, a value beyond today's day number keeps everything.
  int32_t retentionDays = 30;
};

class IKeyStorageFiler {
 public:
  virtual ~IKeyStorageFiler() = default;

  // Files the storage's persistent records in `folder` (which must exist), backups in
  // `backupFolder` and applies edit files found in `editFolder`. Edits are applied and backups
  // read through `owner` (may be null: then neither happens), on the storage's own thread; the
  // writer never calls the storage itself. Returns the entry index, -1 when the storage is null
  // or a folder text null or empty.
  virtual int64_t AddStorage(std::shared_ptr<IKeyStorage> storage, const wchar_t* folder,
                             const wchar_t* backupFolder, const wchar_t* editFolder,
                             std::shared_ptr<IStorageOwner> owner) = 0;
  // Stops filing the storage; the removal that empties the filer writes everything pending and
  // stops the writer thread. Not on the writer thread.
  virtual void RemoveStorage(uint64_t index) = 0;
  // Set before the first AddStorage; null switches backups off.
  virtual void SetArchiveFactory(std::shared_ptr<IArchiveFactory> factory) = 0;
  virtual void SetBackupSettings(const BackupSettings& settings) = 0;
  // Records of this type are never filed or backed up (files already written stay). Add it
  // before the storage starts changing.
  virtual void AddExclusion(uint64_t index, const std::wstring& typeId) = 0;
  // Deletes every value of every storage and its record files.
  virtual void DeleteAll() = 0;
  // The same for one storage; false when the index is out of range.
  virtual bool DeleteAllOf(uint64_t index) = 0;
  // Empties and loads every storage in order; stops at the first that does not load fully.
  virtual void LoadAll() = 0;
  // Empties the storage and loads its records, repairing an interrupted batch first; false
  // when the index is out of range or a record could be read from neither of its two files.
  // Call it on the storage's thread.
  virtual bool Load(uint64_t index) = 0;
  // Queues every persistent record of every storage for writing.
  virtual void SaveAll() = 0;
  // The same for one storage, on the storage's thread; false when the index is out of range.
  virtual bool Save(uint64_t index) = 0;
  // Waits until the writer has taken everything pending (its batch may still be being
  // written); false when changes are pending and no writer runs. May be called on the storage's
  // own thread: a writer that waits for that thread meanwhile goes on taking changes.
  virtual bool WaitIdle() = 0;
};

// A new filer with no storage, no writer thread and no archive factory.
std::shared_ptr<IKeyStorageFiler> CreateKeyStorageFiler();

}  // namespace Storage
