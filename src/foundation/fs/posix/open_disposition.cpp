/*
 * Turns the layer's open flags into a disposition and carries that out with open(2), reporting
 * whether the call itself made the file.
 */
#include "foundation/fs/posix/open_disposition.h"

#include <fcntl.h>

#include <cerrno>

#include "foundation/fs/ifs.h"

namespace fs {

Disposition ToDisposition(uint32_t flags) noexcept {
  // Without write access the create and empty bits have no effect.
  if (!(flags & kOpenWrite)) return Disposition::kOpenExisting;
  // This bit outranks kOpenCreateNew when both are set.
  if (flags & kOpenExisting) {
    return (flags & kOpenEmpty) ? Disposition::kTruncateExisting : Disposition::kOpenExisting;
  }
  if (flags & kOpenCreateNew) return Disposition::kCreateNew;
  if (flags & kOpenEmpty) return Disposition::kCreateAlways;
  return Disposition::kOpenAlways;
}

int OpenRetrying(const char* path, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenByDisposition(const std::string& path, int baseFlags, mode_t mode, Disposition disposition,
                      bool& created) noexcept {
  created = false;
  switch (disposition) {
    case Disposition::kOpenExisting: return OpenRetrying(path.c_str(), baseFlags, mode);
    case Disposition::kTruncateExisting:
      return OpenRetrying(path.c_str(), baseFlags | O_TRUNC, mode);
    case Disposition::kCreateNew: {
      const int fd = OpenRetrying(path.c_str(), baseFlags | O_CREAT | O_EXCL, mode);
      created = fd >= 0;
      return fd;
    }
    case Disposition::kCreateAlways:
    case Disposition::kOpenAlways: break;
  }
  // Open the existing file or create a new one, and know which of the two happened.
  const int existingFlags = baseFlags | (disposition == Disposition::kCreateAlways ? O_TRUNC : 0);
  // O_CREAT alone would not tell whether the file was already there, so a plain open and an
  // exclusive create take turns. If the file appears between the two, the create fails with EEXIST
  // and the next round opens it. Sixteen lost rounds end in EBUSY.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = OpenRetrying(path.c_str(), existingFlags, mode);
    // An existing file, emptied or not, leaves `created` false.
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = OpenRetrying(path.c_str(), baseFlags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  errno = EBUSY;
  return -1;
}

}  // namespace fs
