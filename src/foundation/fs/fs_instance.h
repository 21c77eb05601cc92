#pragma once
// The process-wide file-system layer. A unit that uses it counts itself as a user (AddFSUser in
// its static initialisation, ReleaseFSUser at exit, or a ScopedFSUser for one operation). The
// first user pins the instance, so once made it lives until the process ends. Any thread.

#include "foundation/fs/ifs.h"

namespace fs {

// Counts one user of the layer.
void AddFSUser();
// Drops one user.
void ReleaseFSUser();
// The instance, made by the first call; a user should be counted before it. While a test's
// ScopedFSOverride lives (fs_override.h), its layer instead.
IFS& GetFS();

// One user of the layer for the length of a scope.
class ScopedFSUser {
 public:
  ScopedFSUser() { AddFSUser(); }
  ~ScopedFSUser() { ReleaseFSUser(); }
  ScopedFSUser(const ScopedFSUser&) = delete;
  ScopedFSUser& operator=(const ScopedFSUser&) = delete;
};

}  // namespace fs
