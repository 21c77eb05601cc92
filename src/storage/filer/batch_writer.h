#pragma once
// The storage filer's two-phase write of one batch of record files. While the state file in the
// mirror folder says "true", only the storage folder is written and the mirror folder holds the
// complete state from before the batch; once it says "false", the storage folder holds the new
// state and the mirror folder is brought up to it. The four steps reach the disk in this order,
// each one durable before the next begins; the files of one step are written first and then
// flushed all at once (fs::GroupFlusher), so a step costs the disk about one commit however many
// files it holds. A crash at any point leaves one complete side, which the next load takes.
//
// A failure stops the batch where the data is still safe: while the state is on, or while the
// storage folder is being written, nothing after it runs (the state stays on and the mirror
// untouched, so a load restores the old values); when a mirror file cannot be written the state
// is already off and the storage folder complete, and the mirror waits to be repaired. Runs on
// the filer's writer thread (or any single thread).

#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"

namespace fs {
class GroupFlusher;
}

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

// Where a batch stopped.
enum class BatchStep {
  kDone,
  kStateOn,      // the state file could not be set: nothing else was written
  kRecordFiles,  // a record file failed: the state stays on, the mirror as it was
  kStateOff,     // the state could not be cleared: the mirror as it was
  kMirrorFiles,  // a mirror file failed: the record files landed, the mirror needs its files
};

// The state file path of a storage folder.
std::wstring TransactionStatePath(const std::wstring& folder);
// The mirror file path of a record file name in a storage folder.
std::wstring MirrorFilePath(const std::wstring& folder, const std::wstring& fileName);

// State on, every main path, state off, every copy path; stops at the first failure and tells
// where in `stoppedAt`. An item without text deletes its files; deleting a file that is not
// there is logged ("Error deleting Storage item: <path>") but does not stop the batch, since
// the record is gone either way. `flusher` makes each step's files durable together;
// `statistics` (may be null) times the file operations.
[[nodiscard]] ErrInfo WriteBatchTransactional(const WriteBatch& batch, fs::GroupFlusher& flusher,
                                              FilerStatistics* statistics, BatchStep& stoppedAt);
// The copy paths of the items alone (a mirror that a landed batch could not complete), made
// durable together; stops at the first failure.
[[nodiscard]] ErrInfo WriteMirrorFiles(const std::vector<WriteItem>& items, fs::GroupFlusher& flusher,
                                       FilerStatistics* statistics);
// Writes one of the two state texts durably.
[[nodiscard]] ErrInfo WriteState(const std::wstring& statePath, const wchar_t* state);

}  // namespace Storage
