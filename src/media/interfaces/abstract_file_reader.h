#pragma once
// The byte view of a media file through which its format parts, stream parser and tag scan read
// the file. A group of seeks and reads is bracketed by BeginRead and EndRead. One thread at a
// time.

#include <cstdint>

namespace media {

class IAbstractFileReader {
 public:
  virtual ~IAbstractFileReader() = default;

  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual bool IsOpen() const = 0;
  // `origin` as fs::SeekOrigin: 0 from the start, 1 from the current position, 2 from the end.
  virtual bool Seek(int64_t offset, uint32_t origin, uint64_t& newPosition) = 0;
  // The current position; -1 without a file or when the file fails.
  virtual int64_t Tell() = 0;
  // Up to `count` bytes (fewer only at the end of the file). A failed read leaves the position
  // where it was.
  virtual bool Read(void* buffer, uint32_t count, uint32_t& done) = 0;

 protected:
  IAbstractFileReader() = default;
  IAbstractFileReader(const IAbstractFileReader&) = default;
  IAbstractFileReader& operator=(const IAbstractFileReader&) = default;
};

}  // namespace media
