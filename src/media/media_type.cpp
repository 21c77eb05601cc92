/*
 * Translates media types to names and back through one constant table. Lookups reach the table
 * through a slot that the library's start step publishes and its stop step withdraws, and they
 * answer Undefined while the slot gives no table.
 */
#include "media/media_type.h"

#include "foundation/text/enum_name_table.h"
#include "media/impl/library_steps.h"
#include "media/impl/library_table_slot.h"

namespace media {
namespace {

constexpr auto kMediaTypeNames = MakeEnumNameTable<MediaType>({
    {MediaType::Undefined, L"Undefined"},
    {MediaType::Audio, L"Audio"},
    {MediaType::Video, L"Video"},
});

// Initialised at compile time, so lookups made during static initialisation find a valid slot.
constinit impl::LibraryTableSlot g_mediaTypeNames(kMediaTypeNames);

}  // namespace

namespace impl {
void StartMediaTypeNames() noexcept { g_mediaTypeNames.Publish(); }
void StopMediaTypeNames() noexcept { g_mediaTypeNames.Withdraw(); }
}  // namespace impl

std::wstring_view GetMediaTypeName(MediaType type) noexcept {
  // The slot is read once, so the test and the lookup use the same pointer.
  const auto* table = g_mediaTypeNames.Get();
  return table != nullptr ? table->NameOf(type) : L"Undefined";
}

MediaType GetMediaTypeByName(std::wstring_view name) noexcept {
  const auto* table = g_mediaTypeNames.Get();
  return table != nullptr ? table->ValueOf(name) : MediaType::Undefined;
}

}  // namespace media
