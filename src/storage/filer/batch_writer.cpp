#include "storage/filer/batch_writer.h"

#include <memory>

#include "foundation/fs/files/binary_files.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/files/group_flusher.h"
#include "foundation/text/paths.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"
#include "storage/filer/filer_statistics.h"
#include "storage/filer/record_file_names.h"

namespace Storage {
namespace {

const fs::ScopedFSUser g_batchWriterFsUser;

constexpr const char* kWriteValue = "Storage::KeyStorageFiler::_WriteValue";

// Times one file operation when the statistics measure.
class FileTiming {
 public:
  FileTiming(FilerStatistics* statistics, IntervalStatistic FilerStatistics::*which)
      : _statistics(statistics != nullptr && statistics->IsMeasuring() ? statistics : nullptr),
        _which(which),
        _start(_statistics != nullptr ? FilerStatistics::Now() : 0) {}
  ~FileTiming() {
    if (_statistics != nullptr) (_statistics->*_which).AddStep(_start, FilerStatistics::Now());
  }
  FileTiming(const FileTiming&) = delete;
  FileTiming& operator=(const FileTiming&) = delete;

 private:
  FilerStatistics* _statistics;
  IntervalStatistic FilerStatistics::*_which;
  int64_t _start;
};

ErrInfo DeleteValueFile(const std::wstring& path, FilerStatistics* statistics) {
  fs::IFS& layer = fs::GetFS();
  bool deleted = false;
  uint32_t code = 0;
  {
    const FileTiming timing(statistics, &FilerStatistics::deleteFile);
    deleted = layer.DeleteFile(std::wstring_view(path));
    code = layer.GetLastError();
  }
  if (deleted) return ERR_INFO(kWriteValue);
  ErrInfo failure = ERR_INFO(kWriteValue).SetSystemError(code, L"Error deleting Storage item: " + path);
  // A record made and deleted before it was ever written has no file: the deletion is logged
  // (when `failure` ends) and the record is gone all the same.
  if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) return ERR_INFO(kWriteValue);
  return failure;
}

// The files of one side of a batch: every file is written (or deleted) first, then all are made
// durable at once, so the disk commits them together; the side is durable only when every
// flush succeeded. Files left unflushed when a step fails are closed so: the side being written
// is never the one a load trusts.
ErrInfo WriteSide(const std::vector<WriteItem>& items, bool mirror, fs::GroupFlusher& flusher,
                  FilerStatistics* statistics) {
  std::vector<fs::RewrittenFile> written;
  written.reserve(items.size());
  for (const WriteItem& item : items) {
    const std::wstring& path = mirror ? item.copyPath : item.mainPath;
    if (!item.text.has_value()) {
      ErrInfo deleted = DeleteValueFile(path, statistics);
      if (!deleted.IsOk()) return deleted;
      continue;
    }
    std::unique_ptr<fs::IFile> file;
    ErrInfo result = [&] {
      const FileTiming timing(statistics, &FilerStatistics::writeFile);
      return fs::RewriteFile(path, *item.text, file);
    }();
    if (!result.IsOk()) return result.AddText(L"Error writing Storage item");
    written.push_back({path, std::move(file)});
  }
  if (written.empty()) return ERR_INFO(kWriteValue);
  ErrInfo result = flusher.FlushAndCloseAll(written);
  if (!result.IsOk()) return result.AddText(L"Error writing Storage item");
  return result;
}

}  // namespace

std::wstring TransactionStatePath(const std::wstring& folder) {
  return JoinPath(JoinPath(folder, kMirrorFolderName), kTransactionStateFileName);
}

std::wstring MirrorFilePath(const std::wstring& folder, const std::wstring& fileName) {
  return JoinPath(JoinPath(folder, kMirrorFolderName), fileName.c_str());
}

ErrInfo WriteState(const std::wstring& statePath, const wchar_t* state) {
  std::unique_ptr<fs::IFile> file;
  ErrInfo result = fs::RewriteFile(statePath, WideToUtf8(state), file);
  if (!result.IsOk()) return result;
  return fs::FlushAndClose(statePath, *file);
}

ErrInfo WriteBatchTransactional(const WriteBatch& batch, fs::GroupFlusher& flusher, FilerStatistics* statistics,
                                BatchStep& stoppedAt) {
  const std::wstring statePath = TransactionStatePath(batch.folder);
  // From here until the state is off again, the mirror folder is the one to trust.
  stoppedAt = BatchStep::kStateOn;
  ErrInfo result = WriteState(statePath, kTransactionStateOn);
  if (!result.IsOk()) return result.AddText(L"Error writing transaction state file (on)");
  stoppedAt = BatchStep::kRecordFiles;
  result = WriteSide(batch.items, false, flusher, statistics);
  if (!result.IsOk()) return result;
  // The storage folder is complete: from here it is the one to trust.
  stoppedAt = BatchStep::kStateOff;
  result = WriteState(statePath, kTransactionStateOff);
  if (!result.IsOk()) return result.AddText(L"Error writing transaction state file (off)");
  stoppedAt = BatchStep::kMirrorFiles;
  result = WriteSide(batch.items, true, flusher, statistics);
  if (!result.IsOk()) return result;
  stoppedAt = BatchStep::kDone;
  return result;
}

ErrInfo WriteMirrorFiles(const std::vector<WriteItem>& items, fs::GroupFlusher& flusher,
                         FilerStatistics* statistics) {
  return WriteSide(items, true, flusher, statistics);
}

}  // namespace Storage
