#include "media/files/mpeg/mpeg_file_tags.h"

#include <cstring>
#include <limits>

#include "media/files/little_endian.h"
#include "media/interfaces/abstract_file_reader.h"

namespace media {
namespace {

constexpr uint64_t kId3v1Bytes = 128;
constexpr uint64_t kId3v2HeaderBytes = 10;
// The six size digits and "LYRICS200" that end a Lyrics3 version 2 block.
constexpr uint64_t kLyrics3TrailerBytes = 15;
constexpr uint64_t kApeFooterBytes = 32;
// The APE footer's flag: the tag also has a 32-byte header before its items.
constexpr uint32_t kApeHasHeader = 0x80000000u;

// Reads exactly `count` bytes at `position` from the start of the file.
bool ReadExactly(IAbstractFileReader& reader, uint64_t position, uint8_t* bytes, uint32_t count) {
  if (position > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  uint64_t reached = 0;
  uint32_t done = 0;
  reader.BeginRead();
  const bool ok = reader.Seek(static_cast<int64_t>(position), 0, reached) && reader.Read(bytes, count, done);
  reader.EndRead();
  return ok && done == count;
}

// The bytes of the ID3v2 tag at `position` (header included), 0 when none begins there.
uint64_t Id3v2TagBytes(IAbstractFileReader& reader, uint64_t position) {
  uint8_t header[kId3v2HeaderBytes];
  if (!ReadExactly(reader, position, header, sizeof header)) return 0;
  if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] == 0xFF || header[4] == 0xFF) return 0;
  uint64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (header[i] >= 0x80) return 0;
    size = (size << 7) | header[i];
  }
  return kId3v2HeaderBytes + size;
}

// The Lyrics3 size field: six decimal digits, or none.
bool ReadLyrics3Size(const uint8_t* digits, uint64_t& size) {
  size = 0;
  for (int i = 0; i < 6; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
    size = size * 10 + (digits[i] - '0');
  }
  return true;
}

}  // namespace

bool ScanMpegFileTags(IAbstractFileReader& reader, uint64_t fileSize, MpegFileTags& tags) {
  tags = {};
  if (!reader.IsOpen()) return false;
  tags.DataLength = fileSize;

  if (fileSize > kId3v1Bytes) {
    uint8_t id[3];
    if (ReadExactly(reader, fileSize - kId3v1Bytes, id, sizeof id) && std::memcmp(id, "TAG", 3) == 0) {
      tags.Id3v1Size = kId3v1Bytes;
    }
  }

  // ID3v2 tags one after another, each taken only when it ends before the end of the file.
  uint64_t position = 0;
  for (;;) {
    const uint64_t bytes = Id3v2TagBytes(reader, position);
    if (bytes == 0 || bytes >= fileSize - position) break;
    position += bytes;
  }
  tags.Id3v2Size = position;

  if (tags.Id3v1Size >= tags.DataLength || tags.Id3v2Size >= tags.DataLength ||
      tags.Id3v1Size + tags.Id3v2Size >= tags.DataLength) {
    return false;
  }
  tags.DataLength -= tags.Id3v1Size + tags.Id3v2Size;
  tags.DataOffset = tags.Id3v2Size;

  if (tags.Id3v1Size != 0 && tags.DataOffset + tags.DataLength > kLyrics3TrailerBytes) {
    uint8_t trailer[kLyrics3TrailerBytes];
    uint64_t size = 0;
    if (ReadExactly(reader, tags.DataOffset + tags.DataLength - kLyrics3TrailerBytes, trailer, sizeof trailer) &&
        std::memcmp(trailer + 6, "LYRICS20", 8) == 0 && trailer[14] == '0' && ReadLyrics3Size(trailer, size)) {
      // The size counts the block up to its trailer; the trailer belongs to the block too.
      tags.Lyrics3Size = size + kLyrics3TrailerBytes;
    }
    if (tags.Lyrics3Size >= tags.DataLength) return false;
    tags.DataLength -= tags.Lyrics3Size;
  }

  if (tags.DataOffset + tags.DataLength > kApeFooterBytes) {
    uint8_t footer[kApeFooterBytes];
    if (ReadExactly(reader, tags.DataOffset + tags.DataLength - kApeFooterBytes, footer, sizeof footer) &&
        std::memcmp(footer, "APETAGEX", 8) == 0) {
      // The size counts the items and the footer; a header, when flagged, comes on top.
      const uint32_t flags = RIFF::impl::LoadLE32(footer + 20);
      tags.ApeSize = uint64_t{RIFF::impl::LoadLE32(footer + 12)} + ((flags & kApeHasHeader) != 0 ? kApeFooterBytes : 0);
    }
    if (tags.ApeSize >= tags.DataLength) return false;
    tags.DataLength -= tags.ApeSize;
  }
  return true;
}

}  // namespace media
