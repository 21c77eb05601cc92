#include "media/loggers/file_write.h"

#include <algorithm>

namespace media {

bool WriteWhole(fs::IFile& file, const void* data, uint64_t size) {
  if (size == 0) return true;
  if (data == nullptr) return false;
  constexpr uint64_t kPiece = uint64_t{1} << 30;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const auto count = static_cast<uint32_t>(std::min(size, kPiece));
    uint32_t done = 0;
    if (!file.Write(bytes, count, done) || done != count) return false;
    bytes += count;
    size -= count;
  }
  return true;
}

}  // namespace media
