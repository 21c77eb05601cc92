/*
 * Converts wide paths to the byte paths of the system calls, splits those paths by text alone, and
 * turns a failed call's errno into a system error code by looking at the parent folder.
 */
#include "foundation/fs/posix/native_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "foundation/text/utf8.h"
#include "platform/win32_error.h"

namespace fs {

bool ToNativePath(std::wstring_view path, std::string& native, uint32_t& error) {
  if (path.find(L'\0') != std::wstring_view::npos) {
    error = platform::kErrorInvalidName;
    return false;
  }
  native = WideToUtf8(path);
  // Empty output for non-empty input is taken as a failed conversion; an empty path itself
  // succeeds with empty text.
  if (native.empty() && !path.empty()) {
    error = platform::kErrorNoUnicodeTranslation;
    return false;
  }
  error = platform::kErrorSuccess;
  return true;
}

std::string NativeParentFolder(const std::string& path) {
  // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b".
  std::string_view entry = path;
  while (entry.size() > 1 && entry.back() == '/') entry.remove_suffix(1);
  const size_t slash = entry.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = entry.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return "/";
  return std::string(parent);
}

std::string_view NativeLastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

uint32_t PathError(int err, const std::string& path) noexcept {
  if (err == ENOENT) {
    try {
      struct stat st;
      // Any failure of this stat, not just a missing folder, gives the path-not-found code.
      if (::stat(NativeParentFolder(path).c_str(), &st) != 0) return platform::kErrorPathNotFound;
    } catch (...) {
      // Without memory for the folder text the plain code will do.
    }
  }
  return platform::Win32ErrorFromErrno(err);
}

}  // namespace fs
