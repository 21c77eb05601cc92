#include "storage/filer/edit_import.h"

#include <memory>

#include "foundation/errors/err_info.h"
#include "foundation/fs/files/dir.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/json/json_parse.h"
#include "foundation/text/format.h"
#include "foundation/text/paths.h"
#include "storage/entry_codec.h"
#include "storage/key_storage_interface.h"
#include "storage/operation_info.h"

namespace Storage {
namespace {

const fs::ScopedFSUser g_editImportFsUser;

ErrInfo Unapplied(const std::wstring& path) {
  ErrInfo result = ERR_INFO("Storage::KeyStorageFiler::ImportStorageEdits");
  result.SetText(L"Edit file not applied: " + path).MarkHandled();
  return result;
}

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

ErrInfo ImportEditFiles(const std::wstring& editFolder, const ApplyEdit& apply) {
  const fs::Dir::ListNamesMatching edits(editFolder, L".*\\.json$", fs::Dir::kListFiles);
  for (const std::wstring& path : *edits.GetResult()) {
    std::string text;
    if (ErrInfo read = fs::ReadWholeFile(path, text); !read.IsOk()) return read;
    JSON::Value entry;
    std::wstring key;
    std::unique_ptr<ValueBase> value;
    if (JSON::ParseUtf8Text(text, entry)) value = ValueFromEntry(entry, &key);
    if (value == nullptr) return Unapplied(path);
    const std::shared_ptr<OperationInfo> operation = MakeOperationInfo();
    operation->operation = L"StorageEdit";
    operation->details = FormatWString(L"Editing storage %ls from file: %ls", key.c_str(), path.c_str());
    if (!apply(key, ValuePtr(std::move(value)), operation)) return Unapplied(path);
    fs::GetFS().DeleteFile(std::wstring_view(path));
  }
  return ERR_INFO("Storage::KeyStorageFiler::ImportStorageEdits");
}

}  // namespace Storage
