#include "storage/filer/edit_import.h"

#include <memory>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/err_info.h"
#include "foundation/fs/files/dir.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/format.h"
#include "foundation/text/paths.h"
#include "storage/entry_codec.h"

namespace Storage {
namespace {

const fs::ScopedFSUser g_editImportFsUser;

}  // namespace

bool FindEditFolder(const std::wstring& editFolder) {
  std::wstring path = editFolder;
  RemoveTrailingSeparator(path);
  // The name is matched as it stands, whatever characters it holds.
  std::wstring pattern = L"^";
  for (const wchar_t c : GetFileNamePart(path)) {
    if (std::wstring_view(L"\\^$.|?*+()[]{}").find(c) != std::wstring_view::npos) pattern += L'\\';
    pattern += c;
  }
  pattern += L'$';
  const fs::Dir::ListNamesMatching found(GetParentFolder(path), pattern, fs::Dir::kListFolders);
  return found.GetResult()->size() == 1;
}

void EditImport::Run(const ApplyEdit& apply, IDebugLog* log) {
  const fs::Dir::ListNamesMatching edits(_folder, L".*\\.json$", fs::Dir::kListFiles);
  for (const std::wstring& path : *edits.GetResult()) {
    std::string text;
    ErrInfo read = fs::ReadWholeFile(path, text, fs::kMaxSettingsFileBytes);
    if (!read.IsOk()) {
      Refuse(path, read.MarkHandled().GetErrorText(), 0, log);
      return;
    }
    const size_t digest = std::hash<std::string>{}(text);
    DecodedEntry decoded = DecodeEntryText(text);
    if (decoded.value == nullptr) {
      Refuse(path, decoded.refusal, digest, log);
      return;
    }
    const std::shared_ptr<OperationInfo> operation = MakeOperationInfo();
    operation->operation = L"StorageEdit";
    operation->details = FormatWString(L"Editing storage %ls from file: %ls", decoded.key.c_str(), path.c_str());
    const EditOutcome outcome = apply(decoded.key, ValuePtr(std::move(decoded.value)), operation);
    if (!outcome.taken) return;
    if (!outcome.refusal.empty()) {
      Refuse(path, outcome.refusal, digest, log);
      return;
    }
    fs::GetFS().DeleteFile(std::wstring_view(path));
  }
  _lastRefusal.clear();
}

void EditImport::Refuse(const std::wstring& path, const std::wstring& reason, size_t contentDigest, IDebugLog* log) {
  std::wstring refusal = path + L'\n' + reason + L'\n' + std::to_wstring(contentDigest);
  if (refusal == _lastRefusal) return;
  _lastRefusal = std::move(refusal);
  if (log != nullptr) {
    log->Write(L"Edit file '" + path + L"' refused: " + reason +
                   L"; it stays in the edit folder and the edits after it wait",
               0);
  }
}

}  // namespace Storage
