#pragma once
// What the system reports of one file-system entry (statx), in the layer's terms.

#include <cstdint>

#include "foundation/fs/file_description.h"

namespace fs {

struct EntryInfo {
  uint64_t size = 0;
  // 100 ns ticks since 1601-01-01 UTC. Without a birth time from the file system, "created" is
  // the earlier of the last write and the last status change.
  uint64_t created = 0;
  uint64_t accessed = 0;
  uint64_t modified = 0;
  uint32_t platformAttributes = 0;  // FileAttribute values
};

// Describes `path` (relative to the folder descriptor dirfd, or AT_FDCWD). A symbolic link is
// described by what it leads to, with the reparse-point attribute, or by itself when it leads
// nowhere. A name beginning with '.' (other than "." and "..") is hidden. 0 or the errno.
int DescribeEntry(int dirfd, const char* path, EntryInfo& info) noexcept;
// Describes an open file (times and size); 0 or the errno.
int DescribeOpenFile(int fd, EntryInfo& info) noexcept;

// Size, converted times and the layer's attribute bits.
FileDescription ToFileDescription(const EntryInfo& info) noexcept;

}  // namespace fs
