#pragma once
// What the log file writers share: how they open a file, how they write a block whole and how
// they take back what a failed write left behind.

#include <cstdint>

#include "foundation/fs/ifs.h"

namespace media {

// Write only; an existing file is emptied. Read sharing is implied here (no share modes).
inline constexpr uint32_t kCreateAlwaysSharedRead = fs::kOpenModeCreateOrEmpty;

// Writes all `size` bytes at the file position, in pieces of at most 1 GiB (the layer takes
// 32-bit counts). False on a failed or short write; a null pointer writes nothing but 0 bytes.
// A failed write may have left some of the bytes in the file (a disk that filled midway).
bool WriteWhole(fs::IFile& file, const void* data, uint64_t size);

// Cuts the file back to its first `end` bytes and puts the position there, so that what a failed
// write left after the last whole write goes. False when the layer refuses either step.
bool CutBack(fs::IFile& file, uint64_t end);

// The system error code of the file's last failed call; a write that came back short without a
// code is taken for a full disk, which is what a short write to a file means.
uint32_t WriteFailureCode(const fs::IFile& file);

}  // namespace media
