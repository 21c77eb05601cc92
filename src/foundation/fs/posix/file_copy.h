#pragma once
// Renaming and copying of entries by their system paths, each made durable before it returns.

#include <string>

namespace fs {

// The outcome of a copy: 0 or the errno, and whether it concerned the source.
struct CopyResult {
  int err = 0;
  bool atSource = false;
  bool notRegular = false;  // the source is not a regular file (err is EISDIR)
};

// Renames an entry; without replace an existing target fails with EEXIST. 0 or the errno.
int RenameEntry(const std::string& source, const std::string& target, bool replace) noexcept;

// Copies the regular file `source` (contents, permissions, access and write times) so that the
// target appears whole: the bytes go to a new file beside the target, which is synced and
// renamed into place; then the target's folder is synced. A source that is not a regular file
// (a FIFO, socket, device or folder, or a link to one) is never read and fails at once with
// notRegular; a link to a regular file is followed.
CopyResult CopyFileDurably(const std::string& source, const std::string& target,
                           bool replace) noexcept;

}  // namespace fs
