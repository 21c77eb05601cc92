#pragma once
// The properties of a media item that have names: fade shape, item type, content type, broadcast
// type and category, each with its two-way name table. While the media library is not started
// every value reads as "Undefined" and no name is found; a value without a name reads as the
// empty text. Any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace media {

enum class FadeType : int32_t { None = 0, Linear = 1, DBLinear = 2 };

// Not dense: 1, 2 and 5 to 15 have no name.
enum class MediaItemType : int32_t { Invalid = 0, Pause = 3, Phono = 4, Movie = 16 };

enum class MediaContentType : int32_t { Undefined = 0, Commercials = 1, Jingles = 2, Music = 3, Program = 4, News = 5 };

enum class BroadcastType : int32_t { Unknown = -1, BroadCast = 0, Retranslation = 1, Repeat = 2 };

// Single bits; a value that combines them has no name.
enum class MediaCategory : int32_t {
  Invalid = 0,
  Advert = 1,
  News = 2,
  Program = 4,
  Music = 16,
  Regular = 1 << 30,
};

std::wstring_view GetFadeTypeName(FadeType value) noexcept;
std::wstring_view GetMediaItemTypeName(MediaItemType value) noexcept;
std::wstring_view GetMediaContentTypeName(MediaContentType value) noexcept;
std::wstring_view GetBroadcastTypeName(BroadcastType value) noexcept;
std::wstring_view GetMediaCategoryName(MediaCategory value) noexcept;

// The value of an exact, case-sensitive name; none for any other text.
std::optional<FadeType> FindFadeType(std::wstring_view name) noexcept;
std::optional<MediaItemType> FindMediaItemType(std::wstring_view name) noexcept;
std::optional<MediaContentType> FindMediaContentType(std::wstring_view name) noexcept;
std::optional<BroadcastType> FindBroadcastType(std::wstring_view name) noexcept;
std::optional<MediaCategory> FindMediaCategory(std::wstring_view name) noexcept;

}  // namespace media
