#pragma once
// The opens of kOpenRegularOnly: a file an operator can put something else in place of (a FIFO,
// a socket, a device, a folder, a link) is opened only when it is a regular file, and the open
// never waits (O_NONBLOCK until the entry is known to be a regular file, which it then leaves).
// A reader follows a link to a regular file; a writer writes the entry at the path itself and
// puts a new file in place of a link or a special entry, so that nothing is written through a
// link. Any thread.

#include <sys/types.h>

#include <string>

#include "foundation/fs/posix/open_disposition.h"

namespace fs {

// Opens an existing regular file for reading with `flags` (O_RDONLY and the layer's own bits).
// The descriptor, or -1: with `notRegular` set when the entry is not a regular file (it is then
// not opened at all, or closed at once), otherwise with errno (a dangling link gives ENOENT).
int OpenRegularForReading(const std::string& path, int flags, bool& notRegular) noexcept;

// Opens the regular file at `path` for writing by the disposition (`baseFlags` hold the access
// and the layer's own bits). A link (to anything, dangling too), FIFO, socket or device at the
// path is deleted and a new file created in its place (`created` set) when the disposition
// creates files; otherwise the open is refused (`notRegular`), or with kCreateNew fails with
// EEXIST. A folder at the path fails with EISDIR. The descriptor, or -1 with errno (or with
// `notRegular` set).
int OpenRegularForWriting(const std::string& path, int baseFlags, mode_t mode, Disposition disposition,
                          bool& created, bool& notRegular) noexcept;

}  // namespace fs
