#pragma once
// The test seam of the file layer: while a ScopedFSOverride lives, fs::GetFS() returns the
// layer it installed instead of the real one, for every thread. A test wraps the real layer in
// a ForwardingFS (forwarding_fs.h) that fails chosen calls:
//
//   FailingLayer layer(fs::GetFS());       // forwards to the real layer
//   fs::ScopedFSOverride installed(layer);  // from here GetFS() is `layer`
//
// Overrides nest; each restores the one before it. Install and remove it while no other thread
// is in the middle of a file operation that must see one layer throughout.

#include "foundation/fs/ifs.h"

namespace fs {

class ScopedFSOverride {
 public:
  explicit ScopedFSOverride(IFS& layer) noexcept;
  ~ScopedFSOverride();
  ScopedFSOverride(const ScopedFSOverride&) = delete;
  ScopedFSOverride& operator=(const ScopedFSOverride&) = delete;

 private:
  IFS* _previous;
};

}  // namespace fs
