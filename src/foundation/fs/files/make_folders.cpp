#include "foundation/fs/files/make_folders.h"

#include "foundation/errors/system_error.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/paths.h"
#include "platform/win32_error.h"

namespace fs {
namespace {

// The path without the separators at its end; the root stays itself.
std::wstring_view WithoutTrailingSeparators(std::wstring_view path) noexcept {
  while (path.size() > 1 && path.back() == PathSeparatorW) path.remove_suffix(1);
  return path;
}

// What stands at `path`: 0 for a folder, 183 for another entry, or the code of the look.
uint32_t LookAt(IFS& layer, std::wstring_view path) noexcept {
  const uint32_t attributes = layer.GetFileAttributes(path);
  if (attributes == kInvalidFileAttributes) {
    const uint32_t code = layer.GetLastError();
    return code != 0 ? code : platform::kErrorPathNotFound;
  }
  return (attributes & kFileAttributeDirectory) != 0 ? 0u : uint32_t{platform::kErrorAlreadyExists};
}

}  // namespace

uint32_t MakeFolders(std::wstring_view folder) noexcept {
  folder = WithoutTrailingSeparators(folder);
  if (folder.empty()) return 0;
  IFS& layer = GetFS();
  // Up from the folder to the deepest level that is there: most calls find the folder itself.
  // A level below a file reads as missing, and the file is found one level up.
  size_t end = folder.size();
  for (;;) {
    const uint32_t code = LookAt(layer, folder.substr(0, end));
    if (code == 0) break;
    if (!IsPathNotFoundError(code)) return code;
    const size_t separator = folder.rfind(PathSeparatorW, end - 1);
    if (separator == std::wstring_view::npos || separator == 0) {
      end = 0;  // the first level is missing too
      break;
    }
    end = WithoutTrailingSeparators(folder.substr(0, separator)).size();
  }
  // Down again, one level at a time.
  while (end < folder.size()) {
    size_t next = folder.find(PathSeparatorW, end + 1);
    if (next == std::wstring_view::npos) next = folder.size();
    const std::wstring_view level = folder.substr(0, next);
    end = next;
    if (level.back() == PathSeparatorW) continue;  // a doubled separator
    if (layer.CreateDirectory(level)) continue;
    const uint32_t code = layer.GetLastError();
    // Made meanwhile by another thread or program: as good as made here.
    if (code == platform::kErrorAlreadyExists && LookAt(layer, level) == 0) continue;
    return code != 0 ? code : platform::kErrorPathNotFound;
  }
  return 0;
}

}  // namespace fs
