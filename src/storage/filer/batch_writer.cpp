#include "storage/filer/batch_writer.h"

#include "foundation/errors/err_info.h"
#include "foundation/fs/binary_files.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/paths.h"
#include "storage/filer/filer_statistics.h"
#include "storage/filer/record_file_names.h"

namespace Storage {
namespace {

const fs::ScopedFSUser g_fsUser;

void WriteState(const std::wstring& statePath, const wchar_t* state, const wchar_t* failureLine) {
  ErrInfo result = fs::WriteTextFileUtf8(statePath, state);
  if (!result.IsOk()) result.AddText(failureLine);
}

}  // namespace

std::wstring TransactionStatePath(const std::wstring& folder) {
  return JoinPath(JoinPath(folder, kMirrorFolderName), kTransactionStateFileName);
}

std::wstring MirrorFilePath(const std::wstring& folder, const std::wstring& fileName) {
  return JoinPath(JoinPath(folder, kMirrorFolderName), fileName.c_str());
}

void WriteBatchTransactional(const WriteBatch& batch, FilerStatistics* statistics) {
  const std::wstring statePath = TransactionStatePath(batch.folder);
  // From here until the state is off again, the mirror folder is the one to trust.
  WriteState(statePath, kTransactionStateOn, L"Error writing transaction state file (on)");
  for (const WriteItem& item : batch.items) WriteValue(item.mainPath, item.text, statistics);
  // The storage folder is complete: from here it is the one to trust.
  WriteState(statePath, kTransactionStateOff, L"Error writing transaction state file (off)");
  for (const WriteItem& item : batch.items) WriteValue(item.copyPath, item.text, statistics);
}

void WriteValue(const std::wstring& path, const std::optional<std::string>& text,
                FilerStatistics* statistics) {
  const bool measuring = statistics != nullptr && statistics->IsMeasuring();
  const int64_t start = measuring ? FilerStatistics::Now() : 0;
  if (text.has_value()) {
    ErrInfo result = fs::WriteCStringToFile(path, text->c_str());
    if (measuring) statistics->writeFile.AddStep(start, FilerStatistics::Now());
    if (!result.IsOk()) result.AddText(L"Error writing Storage item");
    return;
  }
  fs::IFS& layer = fs::GetFS();
  const bool deleted = layer.DeleteFile(std::wstring_view(path));
  const uint32_t code = layer.GetLastError();
  if (measuring) statistics->deleteFile.AddStep(start, FilerStatistics::Now());
  if (!deleted) {
    ERR_INFO("Storage::KeyStorageFiler::_WriteValue")
        .SetSystemError(code, L"Error deleting Storage item: " + path);
  }
}

}  // namespace Storage
