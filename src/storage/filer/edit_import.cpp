/*
 * Applies edit files to a storage one at a time: read, decode, hand to the owner through `apply`,
 * confirm through `written`, delete. Most obstacles end the run, which keeps the edits in order;
 * only an entry that is no regular file is passed over. Three members carry over between runs, so
 * that a repeated run neither says the same thing again nor applies an edit twice while its record
 * waits for the disk.
 */
#include "storage/filer/edit_import.h"

#include <algorithm>
#include <memory>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/err_info.h"
#include "foundation/fs/files/dir.h"
#include "foundation/fs/files/text_files.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/format.h"
#include "foundation/text/paths.h"
#include "platform/win32_error.h"
#include "storage/entry_codec.h"

namespace Storage {
namespace {

const fs::ScopedFSUser g_editImportFsUser;

}  // namespace

// Looks the folder up by listing its parent with a pattern built from its last part: "edit.1"
// becomes "^edit\.1$", so the dot cannot match another character.
bool FindEditFolder(const std::wstring& editFolder) {
  std::wstring path = editFolder;
  // With a separator left at the end, the last part would be empty.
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

// Stopping early leaves `_lastRefusal` as it is, so a file refused for the same reason in the next
// run stays silent.
void EditImport::Run(const ApplyEdit& apply, const RecordWritten& written, IDebugLog* log) {
  // Folders (and links to them) are listed too, so that one under an edit's name is named.
  const fs::Dir::ListNamesMatching edits(_folder, L".*\\.json$", fs::Dir::kListFiles | fs::Dir::kListFolders);
  // An entry that went away may be named again should it come back.
  const fs::Dir::PathList& listed = *edits.GetResult();
  std::erase_if(_notFiles, [&](const std::wstring& said) {
    return std::find(listed.begin(), listed.end(), said) == listed.end();
  });
  for (const std::wstring& path : listed) {
    std::string text;
    ErrInfo read = fs::ReadWholeFile(path, text, fs::kMaxSettingsFileBytes);
    if (!read.IsOk()) {
      const std::wstring reason = read.MarkHandled().GetErrorText();
      if (read.GetCode() != platform::kErrorNotRegularFile) {
        // Nothing was read, so the digest is 0 and the path and reason alone tell refusals apart.
        Refuse(path, reason, 0, log);
        return;
      }
      // The insertion succeeds only the first time, which limits the message to once while the
      // entry stays.
      if (_notFiles.insert(path).second && log != nullptr) {
        log->Write(L"Edit file '" + path + L"' refused: " + reason +
                       L"; it is no file to read, and the edits after it go on",
                   0);
      }
      continue;
    }
    // The path reads as a file now; should it later turn into something else, that is said anew.
    _notFiles.erase(path);
    // Tells changed content under the same path from the content seen before, both for refusals
    // and for the unwritten mark.
    const size_t digest = std::hash<std::string>{}(text);
    DecodedEntry decoded = DecodeEditText(text);
    if (decoded.value == nullptr) {
      Refuse(path, decoded.refusal, digest, log);
      return;
    }
    // Taken before the value is moved into `apply`, because `written` and the messages still need
    // it.
    const std::wstring type = decoded.value->GetTypeName();
    const std::wstring unwritten = path + L'\n' + std::to_wstring(digest);
    // A match means that this very content was applied in an earlier run and only its record is
    // awaited, so the run goes straight to `written`. Changed content gives another mark and is
    // applied as a new edit.
    if (unwritten != _unwritten) {
      const std::shared_ptr<OperationInfo> operation = MakeOperationInfo();
      operation->operation = L"StorageEdit";
      operation->details = FormatWString(L"Editing storage %ls from file: %ls", decoded.key.c_str(), path.c_str());
      const EditOutcome outcome = apply(decoded.key, ValuePtr(std::move(decoded.value)), operation);
      // The file and the remembered state stay as they are, so the next run starts with this edit
      // again.
      if (!outcome.taken) return;
      if (!outcome.refusal.empty()) {
        Refuse(path, outcome.refusal, digest, log);
        return;
      }
      if (!decoded.defaulted.empty() && log != nullptr) {
        std::wstring members;
        for (const std::wstring& member : decoded.defaulted) members += (members.empty() ? L"" : L", ") + member;
        log->Write(L"Edit file '" + path + L"' applied to " + type + L" '" + decoded.key +
                       L"': the members it leaves out took their defaults: " + members,
                   0);
      }
    }
    if (!written(type, decoded.key)) {
      // Deleted now, the edit would be lost with the change should the program stop before the
      // record lands; it stays and is applied again at the next start.
      if (unwritten != _unwritten && log != nullptr) {
        log->Write(L"Edit file '" + path +
                       L"' applied, but its record cannot be written to the disk yet; it stays in the edit "
                       L"folder until it is, and the edits after it wait",
                   0);
      }
      // Set only after the comparison above, which needs the old mark to say the delay once.
      _unwritten = unwritten;
      return;
    }
    // With the mark gone, the same content dropped in again later counts as a new edit.
    _unwritten.clear();
    fs::GetFS().DeleteFile(std::wstring_view(path));
  }
  // Reached only when no file stopped the run; a refusal that comes up again after this is said
  // again.
  _lastRefusal.clear();
}

// Path, reason and digest together identify a refusal, so a change in one of them brings a new
// message. It is remembered even without a log.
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
