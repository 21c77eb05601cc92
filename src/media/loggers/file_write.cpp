/*
 * Builds all-or-error writes on the file layer's 32-bit counts; after a false from WriteWhole, the
 * caller hands its last good end to CutBack.
 */
#include "media/loggers/file_write.h"

#include <algorithm>

#include "platform/win32_error.h"

namespace media {

bool WriteWhole(fs::IFile& file, const void* data, uint64_t size) {
  if (size == 0) return true;
  if (data == nullptr) return false;
  constexpr uint64_t kPiece = uint64_t{1} << 30;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // At most 2^30, so the narrowing loses nothing: 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    const auto count = static_cast<uint32_t>(std::min(size, kPiece));
    uint32_t done = 0;
    if (!file.Write(bytes, count, done) || done != count) return false;
    bytes += count;
    size -= count;
  }
  return true;
}

bool CutBack(fs::IFile& file, uint64_t end) {
  // Seek takes a signed offset, which a larger end would not fit.
  if (end > static_cast<uint64_t>(INT64_MAX)) return false;
  return file.Seek(static_cast<int64_t>(end), fs::kSeekBegin) && file.SetEndOfFile();
}

uint32_t WriteFailureCode(const fs::IFile& file) {
  const uint32_t code = file.GetLastError();
  return code != platform::kErrorSuccess ? code : platform::kErrorDiskFull;
}

}  // namespace media
