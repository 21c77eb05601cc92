/*
 * Describes a file-system entry, by path or by open descriptor, as size, times and platform
 * attribute values. Both routes query statx and pass the result to one shared fill step, so they
 * agree on how times and attributes are derived. A separate conversion then turns that record into
 * Unix times and the layer's own bits.
 */
#include "foundation/fs/posix/entry_info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "foundation/fs/fs_attributes.h"
#include "foundation/fs/posix/native_path.h"
#include "foundation/time/system_file_time.h"

namespace fs {
namespace {

constexpr uint32_t kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME |
                                STATX_CTIME | STATX_BTIME;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// Counts 100 ns ticks since 1601, dropping the remainder: 1 s and 250 ns after the Unix epoch
// gives 116444736000000000 + 10000000 + 2.
uint64_t ToTicks(const struct statx_timestamp& time) noexcept {
  return static_cast<uint64_t>((time.tv_sec + kSecondsFrom1601To1970) * 10000000 +
                               time.tv_nsec / 100);
}

void Fill(const struct statx& st, bool isLink, bool hidden, EntryInfo& info) noexcept {
  info.size = st.stx_size;
  info.accessed = ToTicks(st.stx_atime);
  info.modified = ToTicks(st.stx_mtime);
  // Not every file system records a birth time, and the returned mask tells whether this one did.
  // Otherwise the earlier of the change and modification times stands in.
  if (st.stx_mask & STATX_BTIME) {
    info.created = ToTicks(st.stx_btime);
  } else {
    const uint64_t changed = ToTicks(st.stx_ctime);
    info.created = changed < info.modified ? changed : info.modified;
  }
  uint32_t attributes = 0;
  const mode_t type = st.stx_mode & S_IFMT;
  if (type == S_IFDIR) attributes |= kFileAttributeDirectory;
  if (type == S_IFCHR || type == S_IFBLK) attributes |= kFileAttributeDevice;
  // Read-only means that nobody has a write bit: mode 0444 counts, 0644 does not. Folders are
  // never marked.
  if (type != S_IFDIR && (st.stx_mode & 0222) == 0) attributes |= kFileAttributeReadOnly;
  if (isLink) attributes |= kFileAttributeReparsePoint;
  if (hidden) attributes |= kFileAttributeHidden;
  if (st.stx_attributes & STATX_ATTR_COMPRESSED) attributes |= kFileAttributeCompressed;
  if (st.stx_attributes & STATX_ATTR_ENCRYPTED) attributes |= kFileAttributeEncrypted;
  info.platformAttributes = attributes == 0 ? kFileAttributeNormal : attributes;
}

int Statx(int dirfd, const char* path, int flags, struct statx& st) noexcept {
  std::memset(&st, 0, sizeof st);
  return ::statx(dirfd, path, flags, kStatxMask, &st) == 0 ? 0 : errno;
}

}  // namespace

int DescribeEntry(int dirfd, const char* path, EntryInfo& info) noexcept {
  struct statx st;
  int err = Statx(dirfd, path, AT_SYMLINK_NOFOLLOW, st);
  if (err != 0) return err;
  const std::string_view name = NativeLastComponent(path);
  const bool hidden = !name.empty() && name[0] == '.' && name != "." && name != "..";
  const bool isLink = (st.stx_mode & S_IFMT) == S_IFLNK;
  if (isLink) {
    struct statx target;
    // A link takes its target's size, times and type but keeps the reparse-point bit. When the
    // target cannot be queried, as with a dangling link, the link's own status stays.
    if (Statx(dirfd, path, 0, target) == 0) st = target;
  }
  Fill(st, isLink, hidden, info);
  return 0;
}

int DescribeOpenFile(int fd, EntryInfo& info) noexcept {
  struct statx st;
  // The empty path with AT_EMPTY_PATH queries the descriptor itself. No name is known here, so
  // hidden is never set.
  const int err = Statx(fd, "", AT_EMPTY_PATH, st);
  if (err == 0) Fill(st, false, false, info);
  return err;
}

FileDescription ToFileDescription(const EntryInfo& info) noexcept {
  FileDescription description;
  description.size = info.size;
  description.created = FileTimeToUnixTime(info.created);
  description.accessed = FileTimeToUnixTime(info.accessed);
  description.modified = FileTimeToUnixTime(info.modified);
  description.attributes = ToFsAttributes(info.platformAttributes);
  return description;
}

}  // namespace fs
