/*
 * Walks one folder through the file layer and collects the full paths of entries that pass a flag
 * test and a name filter. Each listing's constructor does its whole work by handing List a filter
 * (none, wildcard or regular expression) and a callback that stores into its own container. A
 * pattern that does not compile ends the constructor before the folder is touched. The code that
 * List returns becomes the listing's last error, even after a full walk, because its loop ends
 * only on a finder's error.
 */
#include "foundation/fs/files/dir.h"

#include <cwctype>
#include <functional>
#include <regex>
#include <string_view>

#include "foundation/errors/system_error.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/paths.h"
#include "platform/win32_error.h"

namespace fs::Dir {
namespace {

using NameFilter = std::function<bool(std::wstring_view name)>;
using AddEntry = std::function<void(std::wstring path, const FileDescription& description)>;

// towlower folds by the current C locale, one character at a time.
wchar_t Fold(wchar_t c) noexcept { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

// A mismatch after a '*' lets that star swallow one more character and retries. Mask "*ab" on
// "aab": the first 'a' matches, 'b' fails on the second 'a', so the star takes one character and
// "ab" then matches the rest.
bool MatchWildcard(std::wstring_view mask, std::wstring_view name) noexcept {
  // Without this case a name that has no dot, such as "README", would fail the mask.
  if (mask == L"*.*") return true;
  // Greedy matching with a single backtrack point for the last '*'.
  size_t m = 0, n = 0, starMask = std::wstring_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == L'*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == L'?' || Fold(mask[m]) == Fold(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::wstring_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == L'*') ++m;
  // The name is used up, so only stars may be left over: "a*" takes "a", "a?" does not.
  return m == mask.size();
}

bool IsDotEntry(std::wstring_view name) noexcept { return name == L"." || name == L".."; }

// Dot entries carry the folder attribute too, so they are told apart first; kListFolders alone
// does not take them.
bool Takes(uint32_t flags, const FindDataW& record, std::wstring_view name) noexcept {
  if (!(record.description.attributes & kFsDirectory)) return (flags & kListFiles) != 0;
  if (IsDotEntry(name)) return (flags & kListDotEntries) != 0;
  return (flags & kListFolders) != 0;
}

// Lists the folder; returns the listing's last error.
uint32_t List(std::wstring folder, uint32_t flags, const NameFilter& filter, const AddEntry& add) {
  // Declared before the finder, so that the finder is destroyed while the layer still has this
  // user.
  ScopedFSUser user;
  IFS& layer = GetFS();
  NormalizePath(folder);
  if (!folder.empty() && folder.back() == PathSeparatorW) folder.pop_back();
  FindDataW record{};
  const std::unique_ptr<IFileFinder> finder = layer.FindFirst(std::wstring_view(folder), record);
  if (!finder) return layer.GetLastError();
  // FindFirst has already filled the record with the first entry, so it is handled before Next is
  // called.
  for (;;) {
    const std::wstring_view name(record.name);
    if (Takes(flags, record, name) && (!filter || filter(name))) {
      std::wstring path = folder;
      path += PathSeparatorW;
      path += name;
      add(std::move(path), record.description);
    }
    // An entry whose name cannot be translated is passed over and the walk goes on; any other
    // code, the normal end included, ends it.
    while (!finder->Next(record)) {
      const uint32_t error = finder->GetLastError();
      if (!IsNoUnicodeTranslationError(error)) return error;
    }
  }
}

// On a bad pattern it sets `error` and returns an empty filter, which callers must test for: List
// would take an empty filter as "every name".
NameFilter RegexFilter(const std::wstring& pattern, uint32_t& error) {
  try {
    // Shared because std::function copies its target: the copies then use one compiled expression.
    auto expression = std::make_shared<std::wregex>(
        pattern, std::regex_constants::ECMAScript | std::regex_constants::icase);
    return [expression](std::wstring_view name) {
      return std::regex_match(name.begin(), name.end(), *expression);
    };
  } catch (const std::regex_error&) {
    error = platform::kErrorInvalidParameter;
    return nullptr;
  }
}

template <class Map>
AddEntry InsertInto(Map& map) {
  // Holds the map by reference, so the callback must not outlive it; the constructors use it only
  // during their List call.
  return [&map](std::wstring path, const FileDescription& description) {
    map.emplace(std::move(path), description);
  };
}

AddEntry AppendTo(PathList& list) {
  return [&list](std::wstring path, const FileDescription&) { list.push_back(std::move(path)); };
}

}  // namespace

bool wstring_lessy::operator()(const std::wstring& a, const std::wstring& b) const noexcept { return a < b; }

ListFileInfo::ListFileInfo(const std::wstring& folder, uint32_t flags) {
  _lastError = ErrorCodeNotSet();
  _lastError = List(folder, flags, nullptr, InsertInto(*_result));
}

ListNames::ListNames(const std::wstring& folder, const std::wstring& mask, uint32_t flags) {
  _lastError = ErrorCodeNotSet();
  _lastError = List(
      folder, flags, [&mask](std::wstring_view name) { return MatchWildcard(mask, name); },
      AppendTo(*_result));
}

ListFileInfoMatching::ListFileInfoMatching(const std::wstring& folder, const std::wstring& pattern,
                                           uint32_t flags) {
  _lastError = ErrorCodeNotSet();
  // Writes _lastError only when the pattern fails; otherwise List's result replaces it.
  const NameFilter filter = RegexFilter(pattern, _lastError);
  if (filter) _lastError = List(folder, flags, filter, InsertInto(*_result));
}

ListFilesMatching::ListFilesMatching(const std::wstring& folder, const std::wstring& pattern,
                                     uint32_t flags) {
  _lastError = ErrorCodeNotSet();
  const NameFilter filter = RegexFilter(pattern, _lastError);
  if (filter) {
    PathSet& set = *_result;
    _lastError = List(folder, flags, filter, [&set](std::wstring path, const FileDescription&) {
      set.insert(std::move(path));
    });
  }
}

ListNamesMatching::ListNamesMatching(const std::wstring& folder, const std::wstring& pattern,
                                     uint32_t flags) {
  _lastError = ErrorCodeNotSet();
  const NameFilter filter = RegexFilter(pattern, _lastError);
  if (filter) _lastError = List(folder, flags, filter, AppendTo(*_result));
}

}  // namespace fs::Dir
