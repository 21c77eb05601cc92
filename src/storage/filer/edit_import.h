#pragma once
// Hand-made edits of a storage: record files dropped into an edit folder are applied through
// the storage's owner, each as its own "StorageEdit" operation, and deleted once applied. An
// edit is applied only if it is what it claims: a file of at most fs::kMaxSettingsFileBytes
// whose entry decodes (a registered type, a "value" object whose every member reads as stored)
// and whose key takes that type (see storage/record_keys.h). Runs on the filer's writer thread.

#include <functional>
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

// Whether the edit folder exists: its parent holds exactly one folder whose name matches the
// last part of the path without regard to case.
bool FindEditFolder(const std::wstring& editFolder);

// The edit folder of one storage, and which refusal it last said.
class EditImport {
 public:
  explicit EditImport(std::wstring editFolder) : _folder(std::move(editFolder)) {}

  // Applies the folder's ".json" files in name order through `apply` and deletes each one
  // applied. The first file that cannot be read or is refused stays and ends the import, so the
  // files after it wait for the next one. A refused file is said in one level-0 line naming it
  // and the reason, said again only when that file, its content or the reason changes; a file
  // the owner could not take now is tried again without a word.
  void Run(const ApplyEdit& apply, IDebugLog* log);

 private:
  // Says the refusal unless it is the one said last.
  void Refuse(const std::wstring& path, const std::wstring& reason, size_t contentDigest, IDebugLog* log);

  const std::wstring _folder;
  std::wstring _lastRefusal;
};

}  // namespace Storage
