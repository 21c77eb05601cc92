/*
 * Gives streams their names and the name hashes by which they are compared. Both the constructor
 * and `SetName` compute the hash from the stored name, so the two stay in step, and the free
 * functions accept an absent description.
 */
#include "media/buffers/media_stream_desc.h"

#include "foundation/host/guid.h"
#include "foundation/metrics/labels.h"
#include "foundation/text/utf8.h"

namespace media {
namespace {

uint64_t HashOf(const std::wstring& name) {
  std::string bytes;
  for (const char16_t unit : WideToUtf16(name)) {
    // Splitting each unit by hand fixes the byte order whatever the machine: `A` (0x0041) gives
    // 0x41, then 0x00.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return metrics::Fnv1a64(bytes);
}

}  // namespace

MediaStreamDesc::MediaStreamDesc() : MediaStreamDesc(std::wstring()) {}

// The hash is taken from `_name`, not from the moved-from parameter; this relies on `_name` being
// declared before `_hash`.
MediaStreamDesc::MediaStreamDesc(std::wstring name)
    : _name(name.empty() ? MakeGuidText() : std::move(name)), _hash(HashOf(_name)) {}

void MediaStreamDesc::SetName(std::wstring name) {
  _name = std::move(name);
  _hash = HashOf(_name);
}

std::wstring GetStreamName(const MediaStreamDescPtr& stream) { return stream ? stream->GetName() : std::wstring(); }

bool IsEmptyStream(const MediaStreamDescPtr& stream) noexcept { return !stream || stream->GetName().empty(); }

bool IsSameStream(const MediaStreamDescPtr& a, const MediaStreamDescPtr& b) noexcept {
  if (a == b) return true;
  return a && b && a->GetHash() == b->GetHash();
}

MediaStreamDescPtr CloneStreamDesc(const MediaStreamDescPtr& stream) {
  return stream ? std::make_shared<MediaStreamDesc>(*stream) : nullptr;
}

// A new object is made, so other holders of the old description keep its name. `SetName` is used
// because the naming constructor would turn an empty name into a GUID.
void AssignStreamDesc(MediaStreamDescPtr& stream, const std::wstring& name) {
  stream = std::make_shared<MediaStreamDesc>();
  stream->SetName(name);
}

}  // namespace media
