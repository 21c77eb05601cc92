#include "storage/filer/edit_import.h"

#include <memory>

#include "foundation/errors/err_info.h"
#include "foundation/fs/dir.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/text_files.h"
#include "foundation/json/json_parse.h"
#include "foundation/text/format.h"
#include "foundation/text/paths.h"
#include "storage/entry_codec.h"
#include "storage/key_storage_interface.h"
#include "storage/operation_info.h"

namespace Storage {
namespace {

const fs::ScopedFSUser g_fsUser;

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

void ImportEditFiles(const std::wstring& editFolder, IKeyStorage& editTarget) {
  const fs::Dir::ListNamesMatching edits(editFolder, L".*\\.json$", fs::Dir::kListFiles);
  for (const std::wstring& path : *edits.GetResult()) {
    std::string text;
    if (!fs::ReadWholeFile(path, text).IsOk()) return;
    JSON::Value entry;
    if (!JSON::ParseUtf8Text(text, entry)) return;
    std::wstring key;
    std::unique_ptr<ValueBase> value = ValueFromEntry(entry, &key);
    if (value == nullptr) return;
    const std::shared_ptr<OperationInfo> operation = MakeOperationInfo();
    operation->operation = L"StorageEdit";
    operation->details = FormatWString(L"Editing storage %ls from file: %ls", key.c_str(), path.c_str());
    editTarget.SetValue(key, ValuePtr(std::move(value)), operation);
    fs::GetFS().DeleteFile(std::wstring_view(path));
  }
}

}  // namespace Storage
