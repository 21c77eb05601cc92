#pragma once
// The storage filer's two-phase write of one batch of record files. While the state file in the
// mirror folder says "true", only the storage folder is written and the mirror folder holds the
// complete state from before the batch; once it says "false", the storage folder holds the new
// state and the mirror folder is brought up to it. Every write and deletion is synced (file and
// folder) before the next step starts, so a crash at any point leaves one complete side, which
// the next load takes. Runs on the filer's writer thread (or any single thread).

#include <optional>
#include <string>
#include <vector>

namespace Storage {

class FilerStatistics;

// One record file operation: write the text to both paths, or delete both when there is none.
struct WriteItem {
  std::wstring mainPath;
  std::wstring copyPath;
  std::optional<std::string> text;  // UTF-8 entry text; none deletes
};

// The operations of one storage folder, in the order they are written.
struct WriteBatch {
  std::wstring folder;
  std::vector<WriteItem> items;
};

// The state file path of a storage folder.
std::wstring TransactionStatePath(const std::wstring& folder);
// The mirror file path of a record file name in a storage folder.
std::wstring MirrorFilePath(const std::wstring& folder, const std::wstring& fileName);

// State on, every main path, state off, every copy path. Failures are logged and the batch goes
// on; `statistics` (may be null) times each file operation.
void WriteBatchTransactional(const WriteBatch& batch, FilerStatistics* statistics);
// Writes the text as the whole file, or deletes the file when there is none; a failure is
// logged ("Error writing Storage item", "Error deleting Storage item: <path>").
void WriteValue(const std::wstring& path, const std::optional<std::string>& text,
                FilerStatistics* statistics);

}  // namespace Storage
