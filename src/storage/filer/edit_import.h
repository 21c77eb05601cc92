#pragma once
// Hand-made edits of a storage: record files dropped into an edit folder are applied through
// the storage's owner, each as its own "StorageEdit" operation, and deleted once their record is
// on disk. An edit is applied only if it is what it claims: a regular file of at most
// fs::kMaxSettingsFileBytes holding one JSON object and nothing after it, in UTF-8, without a
// member twice, whose entry decodes (a registered type the storage keeps on disk, a "value"
// object whose every member has the kind the record writes and reads as stored) and whose key
// takes that type (see storage/record_keys.h). Runs on the filer's writer thread.

#include <functional>
#include <set>
#include <string>

#include "storage/operation_info.h"
#include "storage/value_base.h"

class IDebugLog;

namespace Storage {

// What became of an edit given to the storage's owner.
struct EditOutcome {
  bool taken = false;    // false: the owner could not take it now; the next import tries again
  std::wstring refusal;  // why the storage refused it (its key takes another type); empty: applied
};

// Gives one edit to the storage on its owner's thread.
using ApplyEdit =
    std::function<EditOutcome(const std::wstring& key, ValuePtr value, const OperationContext& operation)>;
// Has what the storages changed written now, and tells whether the record of `type` under `key`
// is on disk as the storage holds it, in the folder and its mirror.
using RecordWritten = std::function<bool(const std::wstring& type, const std::wstring& key)>;

// Whether the edit folder exists: its parent holds exactly one folder whose name matches the
// last part of the path without regard to case.
bool FindEditFolder(const std::wstring& editFolder);

// The edit folder of one storage, and what it last said.
class EditImport {
 public:
  explicit EditImport(std::wstring editFolder) : _folder(std::move(editFolder)) {}

  // Applies the folder's ".json" files in name order through `apply` and deletes each one once
  // `written` finds its record on disk; one whose record is not yet written is not applied again
  // while it stays as it is, so its record's listeners hear of it once. The first file that cannot be read, is refused or whose record cannot
  // be written yet stays and ends the import, so the files after it wait for the next one. A
  // refused file is said in one level-0 line naming it and the reason, said again only when that
  // file, its content or the reason changes; a file the owner could not take now is tried again
  // without a word. An entry that is not a regular file (a FIFO, a socket, a folder, a link to
  // one) is never opened for reading: it is named once while it stays and holds up no other
  // edit. An applied edit that leaves members out names those that took their defaults.
  void Run(const ApplyEdit& apply, const RecordWritten& written, IDebugLog* log);

 private:
  // Says the refusal unless it is the one said last.
  void Refuse(const std::wstring& path, const std::wstring& reason, size_t contentDigest, IDebugLog* log);

  const std::wstring _folder;
  std::wstring _lastRefusal;
  // The entries named as no regular files, while they stay.
  std::set<std::wstring> _notFiles;
  // The applied edit (its path and content) whose record could not be written yet.
  std::wstring _unwritten;
};

}  // namespace Storage
