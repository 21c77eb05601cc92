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

// What one side of a record gave the load.
enum class Side {
  kLoaded,      // its record is in the storage
  kUnreadable,  // it cannot be read, or holds no record (kept in its error file, the file stays)
  kSetAside,    // a record that does not belong here: moved to its error file, out of the way
  kNoFile,      // nothing to read there: missing, or an entry that is no regular file
};

// False when the file cannot be read, with `failure` telling why. A missing side is the ordinary
// case of a record without a mirror yet; an entry that is no regular file (a FIFO, a socket, a
// folder, a link to one) holds no record either, is never opened for reading and is named. An
// empty file is replaced by an empty error file beside it and counts as unreadable, as does a
// file too large for a record and one the disk fails to give.
bool ReadTextFromFile(const std::wstring& path, std::string& text, IDebugLog* log, Side& failure) {
  ErrInfo read = fs::ReadWholeFile(path, text, fs::kMaxSettingsFileBytes);
  failure = Side::kUnreadable;
  if (read.GetCode() == platform::kErrorFileTooLarge) {
    RefuseOversized(path, read.MarkHandled(), log);
    return false;
  }
  if (!read.IsOk()) {
    const uint32_t code = read.MarkHandled().GetCode();
    if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) {
      failure = Side::kNoFile;
      return false;
    }
    if (code == platform::kErrorNotRegularFile) failure = Side::kNoFile;
    WriteLog(log, L"Storage file '" + path + L"' refused: " + read.GetErrorText());
    return false;
  }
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

// Why the record decoded from the file at `path` may not go into the storage: it must be of a
// type the filer keeps on disk, the file must be the one the record is written to, and the key
// must take the record's type.
std::wstring PlacementRefusal(const std::wstring& path, const std::wstring& key, const ValueBase& value,
                              IKeyStorage& storage) {
  if (!value.IsPersistent()) return NotFiledRefusal(value.GetTypeName());
  const std::wstring name = MakeValueFileName(value.GetTypeName(), key);
  if (!SameFileName(GetFileNamePart(path), name)) {
    return L"it holds the record of type '" + value.GetTypeName() + L"' under key '" + key +
           L"', whose file is '" + name + L"'";
  }
  const ValuePtr stored = storage.GetValue(key);
  return KeyTypeRefusal(key, value.GetTypeName(), stored.get(), NewKeys::AnyType);
}

// Keeps the text of a file that cannot be used in its error file beside it.
void KeepInErrorFile(const std::wstring& path, const std::string& text, IDebugLog* log) {
  const std::wstring errorPath = MakeErrorFileName(path);
  ErrInfo written = fs::WriteCStringToFile(errorPath, text.c_str());
  if (!written.IsOk()) {
    WriteLog(log, L"Error writing Storage error file. file:" + GetFileNamePart(errorPath) +
                      L" err:" + written.GetShortText());
    written.MarkHandled();
  }
}

// Decodes the entry text into the storage. A text that does not decode is kept in an error file
// beside the file, which itself stays. A record that decodes but does not belong in this file,
// under its key or on disk at all (a file another version or a careless copy left) is moved to
// its error file: it is no record of this storage, so it neither fails the load nor stands in
// the way of the record the name belongs to.
Side ReadKeyValueFromStringToStorage(const std::wstring& path, const std::string& text,
                                       IKeyStorage& storage, IDebugLog* log) {
  DecodedEntry decoded = DecodeEntryText(text);
  if (decoded.value == nullptr) {
    ERR_INFO("Storage::KeyStorageFiler::_ReadKeyValueFromStringToStorage")
        .SetText(L"Cannot parse JSON file '" + path + L"' because it contains syntax errors'");
    WriteLog(log, L"Storage file '" + path + L"' refused: " + decoded.refusal);
    KeepInErrorFile(path, text, log);
    return Side::kUnreadable;
  }
  const std::wstring misplaced = PlacementRefusal(path, decoded.key, *decoded.value, storage);
  if (misplaced.empty()) {
    storage.PutValue(decoded.key, ValuePtr(std::move(decoded.value)));
    return Side::kLoaded;
  }
  const std::wstring errorPath = MakeErrorFileName(path);
  fs::IFS& layer = fs::GetFS();
  if (layer.MoveFile(std::wstring_view(path), std::wstring_view(errorPath), fs::kMoveReplaceExisting)) {
    WriteLog(log, L"Storage file '" + path + L"' refused: " + misplaced + L"; set aside in '" + errorPath + L"'");
  } else {
    const uint32_t code = layer.GetLastError();
    WriteLog(log, L"Storage file '" + path + L"' refused: " + misplaced + L"; it cannot be set aside (error " +
                      std::to_wstring(code) + L") and stays");
  }
  return Side::kSetAside;
}

struct CopyResult {
  bool loaded = false;
  bool bothSidesEqual = false;  // the other side now holds the loaded text too
};

// Loads the record from `main`, else from `copy`, and makes the other side equal to it. A name
// whose files hold no record of this storage (set aside, missing, or no regular file) is no
// failure of the load; one whose record is unreadable on both sides is.
CopyResult ReadValueWithCopy(const std::wstring& main, const std::wstring& copy,
                             IKeyStorage& storage, IDebugLog* log) {
  std::string mainText;
  std::string copyText;
  Side mainSide = Side::kUnreadable;
  Side copySide = Side::kUnreadable;
  const bool mainRead = ReadTextFromFile(main, mainText, log, mainSide);
  const bool copyRead = ReadTextFromFile(copy, copyText, log, copySide);
  const bool same = mainRead && copyRead && mainText == copyText;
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
  if (mainRead) mainSide = ReadKeyValueFromStringToStorage(main, mainText, storage, log);
  if (mainSide == Side::kLoaded) {
    restore(copy, mainText, L"Error restoring Storage file copy. file:");
    return result;
  }
  if (copyRead) copySide = ReadKeyValueFromStringToStorage(copy, copyText, storage, log);
  if (copySide == Side::kLoaded) {
    restore(main, copyText, L"Error restoring Storage file from copy. file:");
  } else if (mainSide != Side::kUnreadable && copySide != Side::kUnreadable) {
    result.loaded = true;
    result.bothSidesEqual = true;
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

  // Folders (and links to them) under a record's name are listed too: they are named as unusable
  // and the other side's record is taken, where leaving them out would make that record an
  // orphan to delete.
  const uint32_t entries = fs::Dir::kListFiles | fs::Dir::kListFolders;
  const fs::Dir::ListFilesMatching primaryFiles(primary, L".*\\.json$", entries);
  const fs::Dir::ListFilesMatching secondaryFiles(secondary, L".*\\.json$", entries);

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
