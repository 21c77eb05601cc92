/*
 * Edits paths as plain text, without asking the file system whether anything exists. The
 * trailing-separator templates serve both narrow and wide strings, and the join functions are
 * built on them. NormalizePath works in two passes: it collects the segments that survive, then
 * writes them into a new string.
 */
#include "foundation/text/paths.h"

#include <algorithm>

namespace {

template <typename String>
void RemoveTrailing(String& path) {
  if (!path.empty() && path.back() == 0) {
    path.pop_back();
  }
  if (!path.empty() && path.back() == static_cast<typename String::value_type>(PathSeparator)) {
    path.pop_back();
  }
}

template <typename String>
void EnsureTrailing(String& path) {
  using Char = typename String::value_type;
  const auto separator = static_cast<Char>(PathSeparator);
  if (path.empty()) {
    path.push_back(separator);
    return;
  }
  // The NUL goes first, so that the separator test sees the real last character: "a" plus NUL
  // becomes "a/". A string holding just a NUL becomes empty and stays so, hence the second test
  // for empty.
  if (path.back() == 0) {
    path.pop_back();
  }
  if (!path.empty() && path.back() != separator) {
    path.push_back(separator);
  }
}

// The text is a view into the path being normalised, so that string must stay unchanged while
// segments are in use.
struct Segment {
  std::wstring_view text;
  bool removable;  // a ".." that climbs above the start stays and is never removed
};

}  // namespace

void RemoveTrailingSeparator(std::wstring& path) { RemoveTrailing(path); }

void RemoveTrailingSeparatorA(std::string& path) { RemoveTrailing(path); }

std::wstring WithTrailingSeparator(std::wstring path) {
  EnsureTrailing(path);
  return path;
}

std::string WithTrailingSeparatorA(std::string path) {
  EnsureTrailing(path);
  return path;
}

void EnsureTrailingSeparator(std::wstring& path) { EnsureTrailing(path); }

std::wstring GetParentFolder(std::wstring_view path) {
  const size_t pos = path.rfind(PathSeparatorW);
  return pos == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, pos));
}

std::wstring GetFileNamePart(std::wstring_view path) {
  // Shortens only the local view: "a/b/" gives "b", while "b/" gives an empty name because no
  // separator is left before it.
  if (!path.empty() && path.back() == PathSeparatorW) {
    path.remove_suffix(1);
  }
  const size_t pos = path.rfind(PathSeparatorW);
  return pos == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(pos + 1));
}

void NormalizePath(std::wstring& path) {
  std::replace(path.begin(), path.end(), L'\\', PathSeparatorW);
  const bool rooted = !path.empty() && path.front() == PathSeparatorW;
  const std::wstring_view rest = std::wstring_view(path).substr(rooted ? 1 : 0);

  std::vector<Segment> kept;
  if (!rest.empty()) {
    size_t start = 0;
    while (true) {
      // When no separator follows, npos is cut down to the size, which marks the last segment. A
      // path ending in a separator yields a last empty segment, and so "a/" keeps its ending.
      const size_t end = std::min(rest.find(PathSeparatorW, start), rest.size());
      const std::wstring_view segment = rest.substr(start, end - start);
      if (segment == L".") {
        // dropped
      } else if (segment == L"..") {
        // In "a/../../b" the first ".." removes "a", the second finds nothing to remove and is
        // kept, and the result is "../b". Marking it as not removable stops a later ".." from
        // cancelling it.
        if (!kept.empty() && kept.back().removable) {
          kept.pop_back();
        } else {
          kept.push_back({segment, false});
        }
      } else {
        kept.push_back({segment, true});
      }
      if (end == rest.size()) {
        break;
      }
      start = end + 1;
    }
  }

  std::wstring result;
  result.reserve(path.size());
  if (rooted) {
    result.push_back(PathSeparatorW);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      result.push_back(PathSeparatorW);
    }
    result.append(kept[i].text);
  }
  // A relative path never begins with a separator (left when an empty segment came first).
  if (!rooted && !result.empty() && result.front() == PathSeparatorW) {
    result.erase(0, 1);
  }
  // Replaced only now, since the kept segments pointed into the old text until the last append.
  path = std::move(result);
}

// Both parts get a separator and the last one is dropped again, so "a" and "a/" joined with "b"
// both give "a/b". An empty folder counts as the root: "/b".
std::wstring JoinPath(const std::wstring& folder, const wchar_t* name) {
  std::wstring result = WithTrailingSeparator(folder);
  result += WithTrailingSeparator(name != nullptr ? std::wstring(name) : std::wstring());
  RemoveTrailingSeparator(result);
  return result;
}

std::wstring JoinPathW(const wchar_t* folder, const std::wstring& name) {
  std::wstring result = WithTrailingSeparator(folder != nullptr ? std::wstring(folder) : std::wstring());
  result += WithTrailingSeparator(name);
  RemoveTrailingSeparator(result);
  return result;
}

std::vector<std::wstring> SplitLines(std::wstring_view text, wchar_t delimiter) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find(delimiter, start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    // Steps over the delimiter; after the last piece this is at or past the end, which stops the
    // loop. "a\n\nb\n" gives "a", "" and "b".
    start = end + 1;
  }
  return lines;
}
