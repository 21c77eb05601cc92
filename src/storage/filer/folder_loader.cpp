#include "storage/filer/folder_loader.h"

#include <memory>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/err_info.h"
#include "foundation/fs/files/binary_files.h"
#include "foundation/fs/files/dir.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/json/json_parse.h"
#include "foundation/text/paths.h"
#include "platform/win32_error.h"
#include "storage/entry_codec.h"
#include "storage/filer/batch_writer.h"
#include "storage/filer/record_file_names.h"
#include "storage/key_storage_interface.h"
#include "storage/record_keys.h"

namespace Storage {
namespace {

const fs::ScopedFSUser g_folderLoaderFsUser;

void WriteLog(IDebugLog* log, const std::wstring& text) {
  if (log != nullptr) log->WriteAlways(text);
}

// A file too large for a record is not read; like any file that cannot be used it stays, and
// its error file keeps what it held (copied, never read into memory) should the other side's
// record be written over it.
void RefuseOversized(const std::wstring& path, const ErrInfo& read, IDebugLog* log) {
  const std::wstring errorPath = MakeErrorFileName(path);
  const bool copied = fs::GetFS().CopyFile(std::wstring_view(path), std::wstring_view(errorPath), false);
  WriteLog(log, L"Storage file '" + path + L"' refused: " + read.GetErrorText() +
                    (copied ? L"; kept in '" + errorPath + L"'" : L""));
}

// False (and the read error logged) when the file cannot be read. An empty file is replaced by
// an empty error file beside it and counts as unreadable, as does a file too large for a record.
bool ReadTextFromFile(const std::wstring& path, std::string& text, IDebugLog* log) {
  ErrInfo read = fs::ReadWholeFile(path, text, fs::kMaxSettingsFileBytes);
  if (read.GetCode() == platform::kErrorFileTooLarge) {
    RefuseOversized(path, read.MarkHandled(), log);
    return false;
  }
  if (!read.IsOk()) return false;
  if (!text.empty()) return true;
  const std::wstring errorPath = MakeErrorFileName(path);
  ErrInfo written = fs::WriteCStringToFile(errorPath, "");
  if (written.IsOk()) {
    fs::GetFS().DeleteFile(std::wstring_view(path));
  } else {
    WriteLog(log, L"Error writing empty storage error file. file:" + GetFileNamePart(errorPath) +
                      L" err:" + written.GetShortText());
    written.MarkHandled();
  }
  ERR_INFO("Storage::KeyStorageFiler::_ReadTextFromFromFile")
      .SetText(L"Cannot parse JSON file '" + path + L"' because its empty, removing it'");
  return false;
}

bool SameFileName(const std::wstring& a, const std::wstring& b) {
  const fs::Dir::wstring_lessy less;
  return !less(a, b) && !less(b, a);
}

// Why the record decoded from the file at `path` may not go into the storage: the file must be
// the one the record is written to, and the key must take the record's type.
std::wstring PlacementRefusal(const std::wstring& path, const std::wstring& key, const ValueBase& value,
                              IKeyStorage& storage) {
  const std::wstring name = MakeValueFileName(value.GetTypeName(), key);
  if (!SameFileName(GetFileNamePart(path), name)) {
    return L"it holds the record of type '" + value.GetTypeName() + L"' under key '" + key +
           L"', whose file is '" + name + L"'";
  }
  const ValuePtr stored = storage.GetValue(key);
  return KeyTypeRefusal(key, value.GetTypeName(), stored.get(), NewKeys::AnyType);
}

// Decodes the entry text into the storage. A text that does not decode, or whose record does not
// belong in this file or under its key, is kept in an error file beside the file, which itself
// stays.
bool ReadKeyValueFromStringToStorage(const std::wstring& path, const std::string& text,
                                     IKeyStorage& storage, IDebugLog* log) {
  DecodedEntry decoded = DecodeEntryText(text);
  if (decoded.value != nullptr) decoded.refusal = PlacementRefusal(path, decoded.key, *decoded.value, storage);
  if (decoded.refusal.empty()) {
    storage.PutValue(decoded.key, ValuePtr(std::move(decoded.value)));
    return true;
  }
  ERR_INFO("Storage::KeyStorageFiler::_ReadKeyValueFromStringToStorage")
      .SetText(L"Cannot parse JSON file '" + path + L"' because it contains syntax errors'");
  WriteLog(log, L"Storage file '" + path + L"' refused: " + decoded.refusal);
  const std::wstring errorPath = MakeErrorFileName(path);
  ErrInfo written = fs::WriteCStringToFile(errorPath, text.c_str());
  if (!written.IsOk()) {
    WriteLog(log, L"Error writing Storage error file. file:" + GetFileNamePart(errorPath) +
                      L" err:" + written.GetShortText());
    written.MarkHandled();
  }
  return false;
}

struct CopyResult {
  bool loaded = false;
  bool bothSidesEqual = false;  // the other side now holds the loaded text too
};

// Loads the record from `main`, else from `copy`, and makes the other side equal to it.
CopyResult ReadValueWithCopy(const std::wstring& main, const std::wstring& copy,
                             IKeyStorage& storage, IDebugLog* log) {
  std::string mainText;
  std::string copyText;
  const bool mainRead = ReadTextFromFile(main, mainText, log);
  const bool copyRead = ReadTextFromFile(copy, copyText, log);
  const bool same = mainText == copyText;
  CopyResult result;
  const std::wstring name = GetFileNamePart(main);
  const auto restore = [&](const std::wstring& target, const std::string& text,
                           const wchar_t* failureLine) {
    result.loaded = true;
    result.bothSidesEqual = true;
    if (same) return;
    ErrInfo written = fs::WriteStringToFile(target, text);
    if (written.IsOk()) return;
    result.bothSidesEqual = false;
    WriteLog(log, failureLine + name + L" err:" + written.GetShortText());
    written.MarkHandled();
  };
  if (mainRead && ReadKeyValueFromStringToStorage(main, mainText, storage, log)) {
    restore(copy, mainText, L"Error restoring Storage file copy. file:");
  } else if (copyRead && ReadKeyValueFromStringToStorage(copy, copyText, storage, log)) {
    restore(main, copyText, L"Error restoring Storage file from copy. file:");
  } else {
    WriteLog(log, L"Error reading Storage file and file copy. file:" + name);
  }
  return result;
}

bool WriteStateOff(const std::wstring& statePath) {
  ErrInfo written = WriteState(statePath, kTransactionStateOff);
  if (written.IsOk()) return true;
  written.AddText(L"Error restoring transaction state file (off)");
  return false;
}

}  // namespace

bool LoadStorageFolder(const std::wstring& folder, IKeyStorage& storage, IDebugLog* log) {
  const std::wstring mirror = JoinPath(folder, kMirrorFolderName);
  const std::wstring statePath = TransactionStatePath(folder);
  fs::IFS& layer = fs::GetFS();

  JSON::Value state;
  const bool stateRead = JSON::ParseFile(statePath, state);
  // "true": a batch was cut off while the storage folder was being written; the mirror folder
  // holds the complete state from before it and is taken.
  const bool fromMirror = stateRead && state.GetBoolOr(L"transaction", false);
  if (!stateRead) {
    WriteStateOff(statePath);
    const fs::Dir::ListFilesMatching legacy(mirror, L".*\\.json.copy$", fs::Dir::kListFiles);
    for (const std::wstring& path : *legacy.GetResult()) layer.DeleteFile(std::wstring_view(path));
  }
  const std::wstring& primary = fromMirror ? mirror : folder;
  const std::wstring& secondary = fromMirror ? folder : mirror;

  const fs::Dir::ListFilesMatching primaryFiles(primary, L".*\\.json$", fs::Dir::kListFiles);
  const fs::Dir::ListFilesMatching secondaryFiles(secondary, L".*\\.json$", fs::Dir::kListFiles);

  bool loaded = true;
  bool bothSidesEqual = true;
  fs::Dir::PathSet primaryNames;
  for (const std::wstring& path : *primaryFiles.GetResult()) {
    const std::wstring name = GetFileNamePart(path);
    primaryNames.insert(name);
    const CopyResult result =
        ReadValueWithCopy(path, JoinPathW(secondary.c_str(), name), storage, log);
    loaded = loaded && result.loaded;
    bothSidesEqual = bothSidesEqual && result.bothSidesEqual;
  }
  // The mirror of a deleted record, or after a cut-off batch a record file it had made.
  for (const std::wstring& path : *secondaryFiles.GetResult()) {
    if (primaryNames.count(GetFileNamePart(path)) != 0) continue;
    if (!layer.DeleteFile(std::wstring_view(path))) bothSidesEqual = false;
  }
  // Only once the storage folder has been brought back to the mirror's state may the state
  // file say so; a crash before this point repeats the repair at the next load.
  if (fromMirror) {
    if (loaded && bothSidesEqual) {
      WriteStateOff(statePath);
    } else {
      WriteLog(log, L"Storage folder not fully restored from copy, transaction state kept: " +
                        folder);
    }
  }
  return loaded;
}

void DeleteRecordFiles(const std::wstring& folder) {
  const fs::Dir::ListNames records(folder, L"*.json", fs::Dir::kListFiles);
  fs::IFS& layer = fs::GetFS();
  for (const std::wstring& path : *records.GetResult()) layer.DeleteFile(std::wstring_view(path));
}

}  // namespace Storage
