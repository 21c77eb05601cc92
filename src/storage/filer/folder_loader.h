#pragma once
// Loading a storage folder back into its key storage, with the repair of a batch that a crash
// cut off: the transaction state file tells which side (the storage folder or its mirror
// folder) holds a complete state, that side wins record by record, the other side is rewritten
// from it, and a record that one side cannot give is taken from the other. Runs on the caller's
// thread, which must be the storage's.

#include <string>

class IDebugLog;

namespace Storage {

class IKeyStorage;

// Puts every record of the folder into the storage without notifying anyone. True when every
// record file could be read from one side or the other.
bool LoadStorageFolder(const std::wstring& folder, IKeyStorage& storage, IDebugLog* log);

// Deletes the record files of the folder, ignoring failures; the mirror folder is not touched
// (the next load removes mirror files left without a record file).
void DeleteRecordFiles(const std::wstring& folder);

}  // namespace Storage
