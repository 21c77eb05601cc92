/*
 * Holds the two-way name tables of the media item properties, each behind a slot that the
 * library's start steps publish and its stop steps withdraw. The Get functions turn a value into
 * text and the Find functions turn text into an optional value, all through the slots rather than
 * the tables themselves. Three pairs of steps serve five tables, because content types go with
 * item types and broadcast types with categories.
 */
#include "media/metadata/media_item_names.h"

#include "foundation/text/enum_name_table.h"
#include "media/impl/library_steps.h"
#include "media/impl/library_table_slot.h"

namespace media {
namespace {

constexpr auto kFadeTypeNames = MakeEnumNameTable<FadeType>({
    {FadeType::None, L"None"},
    {FadeType::Linear, L"Linear"},
    {FadeType::DBLinear, L"DBLinear"},
});
constexpr auto kMediaItemTypeNames = MakeEnumNameTable<MediaItemType>({
    {MediaItemType::Invalid, L"Invalid"},
    {MediaItemType::Pause, L"Pause"},
    {MediaItemType::Phono, L"Phono"},
    {MediaItemType::Movie, L"Movie"},
});
constexpr auto kMediaContentTypeNames = MakeEnumNameTable<MediaContentType>({
    {MediaContentType::Undefined, L"Undefined"},
    {MediaContentType::Commercials, L"Commercials"},
    {MediaContentType::Jingles, L"Jingles"},
    {MediaContentType::Music, L"Music"},
    {MediaContentType::Program, L"Program"},
    {MediaContentType::News, L"News"},
});
// Only the single values are listed: Advert and News combined give 3, which has no entry.
constexpr auto kMediaCategoryNames = MakeEnumNameTable<MediaCategory>({
    {MediaCategory::Invalid, L"Invalid"},
    {MediaCategory::Advert, L"Advert"},
    {MediaCategory::News, L"News"},
    {MediaCategory::Program, L"Program"},
    {MediaCategory::Music, L"Music"},
    {MediaCategory::Regular, L"Regular"},
});
// Names are matched by exact case, so BroadCast is found and Broadcast is not.
constexpr auto kBroadcastTypeNames = MakeEnumNameTable<BroadcastType>({
    {BroadcastType::Unknown, L"Unknown"},
    {BroadcastType::BroadCast, L"BroadCast"},
    {BroadcastType::Retranslation, L"Retranslation"},
    {BroadcastType::Repeat, L"Repeat"},
});

// The slots are initialised at compile time and so exist before any start step or lookup runs.
constinit impl::LibraryTableSlot g_fadeTypeNames(kFadeTypeNames);
constinit impl::LibraryTableSlot g_mediaItemTypeNames(kMediaItemTypeNames);
constinit impl::LibraryTableSlot g_mediaContentTypeNames(kMediaContentTypeNames);
constinit impl::LibraryTableSlot g_mediaCategoryNames(kMediaCategoryNames);
constinit impl::LibraryTableSlot g_broadcastTypeNames(kBroadcastTypeNames);

// Given by all five Get functions while their table is not published. Only the content types also
// have this text as a real name, so for them it does not tell Undefined from a library that is not
// started; in the other four tables a search for it finds nothing.
constexpr std::wstring_view kMediaItemFallbackName = L"Undefined";

}  // namespace

namespace impl {
void StartFadeTypeNames() noexcept { g_fadeTypeNames.Publish(); }
void StopFadeTypeNames() noexcept { g_fadeTypeNames.Withdraw(); }
// Publishes two tables; the matching stop step must withdraw both, which it does in reverse order.
void StartMediaItemTypeNames() noexcept {
  g_mediaItemTypeNames.Publish();
  g_mediaContentTypeNames.Publish();
}
void StopMediaItemTypeNames() noexcept {
  g_mediaContentTypeNames.Withdraw();
  g_mediaItemTypeNames.Withdraw();
}
// Also covers the broadcast types, which have no start step of their own.
void StartMediaCategoryNames() noexcept {
  g_mediaCategoryNames.Publish();
  g_broadcastTypeNames.Publish();
}
void StopMediaCategoryNames() noexcept {
  g_broadcastTypeNames.Withdraw();
  g_mediaCategoryNames.Withdraw();
}
}  // namespace impl

std::wstring_view GetFadeTypeName(FadeType value) noexcept { return g_fadeTypeNames.NameOf(value, kMediaItemFallbackName); }
std::wstring_view GetMediaItemTypeName(MediaItemType value) noexcept { return g_mediaItemTypeNames.NameOf(value, kMediaItemFallbackName); }
std::wstring_view GetMediaContentTypeName(MediaContentType value) noexcept {
  return g_mediaContentTypeNames.NameOf(value, kMediaItemFallbackName);
}
std::wstring_view GetBroadcastTypeName(BroadcastType value) noexcept { return g_broadcastTypeNames.NameOf(value, kMediaItemFallbackName); }
std::wstring_view GetMediaCategoryName(MediaCategory value) noexcept { return g_mediaCategoryNames.NameOf(value, kMediaItemFallbackName); }

// An empty result differs from FadeType::None, which is what the name "None" gives. The other Find
// functions keep the same distinction, so a caller can tell an unknown name from a zero value.
std::optional<FadeType> FindFadeType(std::wstring_view name) noexcept {
  return g_fadeTypeNames.Find(name);
}
std::optional<MediaItemType> FindMediaItemType(std::wstring_view name) noexcept {
  return g_mediaItemTypeNames.Find(name);
}
std::optional<MediaContentType> FindMediaContentType(std::wstring_view name) noexcept {
  return g_mediaContentTypeNames.Find(name);
}
std::optional<BroadcastType> FindBroadcastType(std::wstring_view name) noexcept {
  return g_broadcastTypeNames.Find(name);
}
std::optional<MediaCategory> FindMediaCategory(std::wstring_view name) noexcept {
  return g_mediaCategoryNames.Find(name);
}

}  // namespace media
