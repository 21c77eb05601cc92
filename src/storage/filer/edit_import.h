#pragma once
// Hand-made edits of a storage: record files dropped into an edit folder are applied through
// the storage's edit target, each as its own "StorageEdit" operation, and deleted once applied.
// Runs on the filer's writer thread.

#include <string>

namespace Storage {

class IKeyStorage;

// Whether the edit folder exists: its parent holds exactly one folder whose name matches the
// last part of the path without regard to case.
bool FindEditFolder(const std::wstring& editFolder);

// Applies the folder's ".json" files in name order and deletes each one applied. The first
// file that cannot be read, parsed or decoded stays and ends the import, so the files after it
// wait for the next one.
void ImportEditFiles(const std::wstring& editFolder, IKeyStorage& editTarget);

}  // namespace Storage
