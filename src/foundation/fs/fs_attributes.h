#pragma once
// The two attribute sets of the file-system layer: the layer's own bits, which directory
// entries carry, and the platform's values, which GetFileAttributes and SetFileAttributes pass.

#include <cstdint>

namespace fs {

// The layer's own attribute bits.
enum FsAttribute : uint32_t {
  kFsReadOnly = 0x1,
  kFsSystem = 0x2,
  kFsHidden = 0x4,
  kFsArchive = 0x8,
  kFsTemporary = 0x10,
  kFsCompressed = 0x20,
  kFsEncrypted = 0x40,
  kFsSparse = 0x80,
  kFsReparsePoint = 0x100,
  kFsOffline = 0x200,
  kFsNotContentIndexed = 0x400,
  kFsDirectory = 0x800,
  kFsDevice = 0x1000,
};

// The platform's attribute values.
enum FileAttribute : uint32_t {
  kFileAttributeReadOnly = 0x1,
  kFileAttributeHidden = 0x2,
  kFileAttributeSystem = 0x4,
  kFileAttributeDirectory = 0x10,
  kFileAttributeArchive = 0x20,
  kFileAttributeDevice = 0x40,
  kFileAttributeNormal = 0x80,
  kFileAttributeTemporary = 0x100,
  kFileAttributeSparseFile = 0x200,
  kFileAttributeReparsePoint = 0x400,
  kFileAttributeCompressed = 0x800,
  kFileAttributeOffline = 0x1000,
  kFileAttributeNotContentIndexed = 0x2000,
  kFileAttributeEncrypted = 0x4000,
};

// What GetFileAttributes returns on failure.
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

// Platform attribute values -> the layer's bits; "normal" alone gives 0 and is ignored among
// other bits.
uint32_t ToFsAttributes(uint32_t platformAttributes) noexcept;

}  // namespace fs
