/*
 * Translates platform attribute values into the layer's own bits through a constant table of
 * pairs, because the two sets put the same attribute at different positions.
 */
#include "foundation/fs/fs_attributes.h"

namespace fs {
namespace {

struct AttributeRow {
  uint32_t fs;
  uint32_t platform;
};

constexpr AttributeRow kAttributes[] = {
    {kFsReadOnly, kFileAttributeReadOnly},
    {kFsSystem, kFileAttributeSystem},
    {kFsHidden, kFileAttributeHidden},
    {kFsArchive, kFileAttributeArchive},
    {kFsTemporary, kFileAttributeTemporary},
    {kFsCompressed, kFileAttributeCompressed},
    {kFsEncrypted, kFileAttributeEncrypted},
    {kFsSparse, kFileAttributeSparseFile},
    {kFsReparsePoint, kFileAttributeReparsePoint},
    {kFsOffline, kFileAttributeOffline},
    {kFsNotContentIndexed, kFileAttributeNotContentIndexed},
    {kFsDirectory, kFileAttributeDirectory},
    {kFsDevice, kFileAttributeDevice},
};

}  // namespace

uint32_t ToFsAttributes(uint32_t platformAttributes) noexcept {
  uint32_t result = 0;
  for (const AttributeRow& row : kAttributes) {
    // A bit without a row adds nothing to the result. Hidden and directory together, 0x12, give
    // 0x4 | 0x800 = 0x804.
    if (platformAttributes & row.platform) result |= row.fs;
  }
  return result;
}

}  // namespace fs
