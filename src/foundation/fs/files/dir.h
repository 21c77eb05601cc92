#pragma once
// Folder listings: each object lists one folder while it is constructed and hands out the full
// paths it took ("<folder>/<name>") as a shared container, with the last error of the listing
// (18 after a complete listing, 2 or 3 for a missing folder, 87 for a pattern that is not a
// regular expression). A listing never fails as a whole: the container is then empty. Entries
// come in name order. Any thread; an object is used by one thread.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/fs/file_description.h"

namespace fs::Dir {

// What a listing takes.
enum ListFlag : uint32_t {
  kListFiles = 0x1,       // entries that are not folders
  kListFolders = 0x2,     // folders other than "." and ".."
  kListDotEntries = 0x4,  // "." and ".."
};

// Orders paths exactly, character by character: the file systems here tell letter case apart,
// so two paths that differ only in case are two files and two keys.
struct wstring_lessy {
  bool operator()(const std::wstring& a, const std::wstring& b) const noexcept;
};

using FileInfoMap = std::map<std::wstring, FileDescription, wstring_lessy>;
using PathSet = std::set<std::wstring, wstring_lessy>;
using PathList = std::vector<std::wstring>;

template <class Container>
class Listing {
 public:
  // The listed paths; the container may outlive the listing object.
  const std::shared_ptr<Container>& GetResult() const noexcept { return _result; }
  uint32_t GetLastError() const noexcept { return _lastError; }

 protected:
  Listing() : _result(std::make_shared<Container>()) {}

  std::shared_ptr<Container> _result;
  uint32_t _lastError;
};

// Every taken entry with its description.
class ListFileInfo : public Listing<FileInfoMap> {
 public:
  ListFileInfo(const std::wstring& folder, uint32_t flags);
};

// Entries whose names match a wildcard mask ("*" any run, "?" one character, case ignored;
// "*.*" takes every name).
class ListNames : public Listing<PathList> {
 public:
  ListNames(const std::wstring& folder, const std::wstring& mask, uint32_t flags);
};

// Entries whose whole names match an ECMAScript regular expression, case ignored.
class ListFileInfoMatching : public Listing<FileInfoMap> {
 public:
  ListFileInfoMatching(const std::wstring& folder, const std::wstring& pattern, uint32_t flags);
};

class ListFilesMatching : public Listing<PathSet> {
 public:
  ListFilesMatching(const std::wstring& folder, const std::wstring& pattern, uint32_t flags);
};

class ListNamesMatching : public Listing<PathList> {
 public:
  ListNamesMatching(const std::wstring& folder, const std::wstring& pattern, uint32_t flags);
};

}  // namespace fs::Dir
