#pragma once
// What the log file writers share: how they open a file and how they write a block whole.

#include <cstdint>

#include "foundation/fs/ifs.h"

namespace media {

// Write only; an existing file is emptied. Read sharing is implied here (no share modes).
inline constexpr uint32_t kCreateAlwaysSharedRead = fs::kOpenModeCreateOrEmpty;

// Writes all `size` bytes at the file position, in pieces of at most 1 GiB (the layer takes
// 32-bit counts). False on a failed or short write; a null pointer writes nothing but 0 bytes.
bool WriteWhole(fs::IFile& file, const void* data, uint64_t size);

}  // namespace media
