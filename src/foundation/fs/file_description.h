#pragma once
// One directory entry without its name: size, times and the layer's attribute bits.

#include <cstdint>

#include "foundation/fs/file_time.h"

namespace fs {

struct FileDescription {
  uint64_t size = 0;
  FileTime created;
  FileTime accessed;
  FileTime modified;
  uint32_t attributes = 0;  // FsAttribute bits
};

}  // namespace fs
