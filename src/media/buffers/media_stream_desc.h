#pragma once
// The name of one stream of media, with a 64-bit hash of it by which streams are told apart:
// every media buffer carries its stream's description, and each link of a conversion chain
// works only on its own stream's buffers. Always held through a shared pointer; an absent
// pointer is a valid value, meaning no description. A value; any thread.

#include <cstdint>
#include <memory>
#include <string>

namespace media {

class MediaStreamDesc {
 public:
  // Named by a fresh GUID text.
  MediaStreamDesc();
  // Named `name`, or by a fresh GUID text when it is empty.
  explicit MediaStreamDesc(std::wstring name);

  const std::wstring& GetName() const noexcept { return _name; }
  // The 64-bit FNV-1a hash of the name's UTF-16 code units taken as bytes, low byte first.
  uint64_t GetHash() const noexcept { return _hash; }
  // Names the description (an empty text leaves it empty) and hashes the name again.
  void SetName(std::wstring name);

 private:
  std::wstring _name;
  uint64_t _hash = 0;
};

using MediaStreamDescPtr = std::shared_ptr<MediaStreamDesc>;

// The name, or the empty text without a description.
std::wstring GetStreamName(const MediaStreamDescPtr& stream);
// Without a description or with an empty name.
bool IsEmptyStream(const MediaStreamDescPtr& stream) noexcept;
// The same object, both absent, or both present with equal hashes (names are not compared).
bool IsSameStream(const MediaStreamDescPtr& a, const MediaStreamDescPtr& b) noexcept;
// A new description with the same name and hash; absent for an absent one.
MediaStreamDescPtr CloneStreamDesc(const MediaStreamDescPtr& stream);
// Makes `stream` hold a new description named `name` (an empty text gives an empty name).
void AssignStreamDesc(MediaStreamDescPtr& stream, const std::wstring& name);

}  // namespace media
