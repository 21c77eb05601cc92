#pragma once
// The kind of a media format, with its names (the "MediaType" text of a format's JSON).

#include <cstdint>
#include <string_view>

namespace media {

enum class MediaType : int32_t {
  Undefined = 0,
  Audio = 1,
  Video = 2,
};

// The type's name; empty for a value without a name; "Undefined" while the media library is not
// started. The text is static and NUL-terminated.
std::wstring_view GetMediaTypeName(MediaType type) noexcept;
// The type of an exact name; Undefined for any other text or while the library is not started.
MediaType GetMediaTypeByName(std::wstring_view name) noexcept;

}  // namespace media
