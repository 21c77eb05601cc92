#pragma once
// Hand-made edits of a storage: record files dropped into an edit folder are applied through
// the storage's edit target, each as its own "StorageEdit" operation, and deleted once applied.
// Runs on the filer's writer thread.

#include <functional>
#include <string>

#include "foundation/errors/err_info.h"
#include "storage/operation_info.h"
#include "storage/value_base.h"

namespace Storage {

// Applies one edit on the storage's own thread; false when it could not be applied now.
using ApplyEdit = std::function<bool(const std::wstring& key, ValuePtr value, const OperationContext& operation)>;

// Whether the edit folder exists: its parent holds exactly one folder whose name matches the
// last part of the path without regard to case.
bool FindEditFolder(const std::wstring& editFolder);

// Applies the folder's ".json" files in name order through `apply` and deletes each one
// applied. The first file that cannot be read, parsed, decoded or applied stays and ends the
// import, so the files after it wait for the next one. Returns why it ended: the read error
// (unhandled, so that it is logged), or a handled error for a file that does not decode or was
// not applied, which the next import tries again without a word.
ErrInfo ImportEditFiles(const std::wstring& editFolder, const ApplyEdit& apply);

}  // namespace Storage
