#pragma once
// Helpers of the storage filer tests: a temporary storage folder with its backup and edit
// folders, whole-file helpers, a folder-based archive writer and a recorder of disk syncs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/fs/posix/durability.h"
#include "foundation/text/utf8.h"
#include "storage/filer/key_storage_filer_interface.h"
#include "support/temp_folder.h"

namespace filer_test {

namespace stdfs = std::filesystem;
using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

// The names of the regular files of a folder, sorted.
inline std::vector<std::string> FileNames(const stdfs::path& folder) {
  std::vector<std::string> names;
  if (!stdfs::exists(folder)) return names;
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}


// A storage folder as the service lays it out: the folder, "backup" and "storage-edit" in it.
struct StorageFolders {
  explicit StorageFolders(const stdfs::path& root)
      : folder(root), backup(root / "backup"), edit(root / "storage-edit") {
    stdfs::create_directories(folder);
    stdfs::create_directories(backup);
  }
  std::wstring Folder() const { return Utf8ToWide(folder.string()); }
  std::wstring Backup() const { return Utf8ToWide(backup.string()); }
  std::wstring Edit() const { return Utf8ToWide(edit.string()); }
  stdfs::path Copy() const { return folder / "copy"; }
  stdfs::path State() const { return folder / "copy" / "_transaction.state"; }

  stdfs::path folder;
  stdfs::path backup;
  stdfs::path edit;
};

// An archive that is a folder: Open makes the folder (named like the archive), each member is a
// file in it, and Close writes the member list as the file "members" into it.
class FolderArchiveWriter final : public Storage::IArchiveWriter {
 public:
  ErrInfo Open(const std::wstring& path) override {
    _path = WideToUtf8(path);
    std::error_code error;
    stdfs::create_directory(_path, error);
    ErrInfo result = ERR_INFO("FolderArchiveWriter::Open");
    if (error) result.SetSystemError(static_cast<uint32_t>(error.value()), L"cannot make " + path);
    return result;
  }
  ErrInfo AddFile(const void* data, size_t size, const std::wstring& name) override {
    WriteBytes(_path / WideToUtf8(name), std::string(static_cast<const char*>(data), size));
    _members << WideToUtf8(name) << '\n';
    return ERR_INFO("FolderArchiveWriter::AddFile");
  }
  ErrInfo Close() override {
    WriteBytes(_path / "members", _members.str());
    return ERR_INFO("FolderArchiveWriter::Close");
  }

 private:
  stdfs::path _path;
  std::ostringstream _members;
};

class FolderArchiveFactory final : public Storage::IArchiveFactory {
 public:
  std::unique_ptr<Storage::IArchiveWriter> CreateWriter() override {
    return std::make_unique<FolderArchiveWriter>();
  }
};

// Records every file sync of the file layer (the path relative to root) while it lives.
class SyncRecorder {
 public:
  explicit SyncRecorder(stdfs::path root) : _root(std::move(root)) {
    fs::SetSyncObserver([this](fs::SyncTarget target, const std::string& path) {
      if (target == fs::SyncTarget::kFolder) return;
      std::lock_guard<std::mutex> lock(_mutex);
      const std::string relative = stdfs::path(path).lexically_relative(_root).string();
      _synced.push_back(relative);
    });
  }
  ~SyncRecorder() { fs::SetSyncObserver(nullptr); }
  SyncRecorder(const SyncRecorder&) = delete;
  SyncRecorder& operator=(const SyncRecorder&) = delete;

  std::vector<std::string> Synced() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _synced;
  }

 private:
  stdfs::path _root;
  mutable std::mutex _mutex;
  std::vector<std::string> _synced;
};

// Cuts the synced paths into pieces as long as the phases of `like`, each sorted, so that a test
// compares phase by phase and ignores the order within one.
inline std::vector<std::vector<std::string>> InPhases(const std::vector<std::string>& synced,
                                                      const std::vector<std::vector<std::string>>& like) {
  std::vector<std::vector<std::string>> phases;
  auto from = synced.begin();
  for (const auto& phase : like) {
    const auto length = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(phase.size()), synced.end() - from);
    phases.emplace_back(from, from + length);
    std::sort(phases.back().begin(), phases.back().end());
    from += length;
  }
  if (from != synced.end()) phases.emplace_back(from, synced.end());
  return phases;
}

}  // namespace filer_test
