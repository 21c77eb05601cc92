/*
 * Translates audio codec types to their names and back through one constant table. Both lookups
 * reach the table through a slot, which StartAudioCodecTypeNames fills and StopAudioCodecTypeNames
 * empties. Outside that span either direction falls back to Undefined, so a codec type written to
 * or read from text at that time is lost.
 */
#include "media/audio_codec_type.h"

#include "foundation/text/enum_name_table.h"
#include "media/impl/library_steps.h"
#include "media/impl/library_table_slot.h"

namespace media {
namespace {

using T = AudioCodecType;

// Holds one row for each enumerator, 0 to 30. A new enumerator needs a row as well, or its name
// reads as the empty text and cannot be read back.
constexpr auto kAudioCodecTypeNames = MakeEnumNameTable<AudioCodecType>({
    {T::Undefined, L"Undefined"},     {T::PCM8FixedU, L"PCM8FixedU"},
    {T::PCM8FixedUP, L"PCM8FixedUP"}, {T::PCM16Fixed, L"PCM16Fixed"},
    {T::PCM16FixedM, L"PCM16FixedM"}, {T::PCM16FixedP, L"PCM16FixedP"},
    {T::PCM16FixedPM, L"PCM16FixedPM"}, {T::PCM24Fixed, L"PCM24Fixed"},
    {T::PCM24FixedM, L"PCM24FixedM"}, {T::PCM24FixedP, L"PCM24FixedP"},
    {T::PCM24FixedPM, L"PCM24FixedPM"}, {T::PCM32Fixed, L"PCM32Fixed"},
    {T::PCM32FixedM, L"PCM32FixedM"}, {T::PCM32FixedP, L"PCM32FixedP"},
    {T::PCM32FixedPM, L"PCM32FixedPM"}, {T::PCM32Float, L"PCM32Float"},
    {T::PCM32FloatM, L"PCM32FloatM"}, {T::PCM32FloatP, L"PCM32FloatP"},
    {T::PCM32FloatPM, L"PCM32FloatPM"}, {T::PCM64Float, L"PCM64Float"},
    {T::PCM64FloatM, L"PCM64FloatM"}, {T::PCM64FloatP, L"PCM64FloatP"},
    {T::PCM64FloatPM, L"PCM64FloatPM"}, {T::MP2, L"MP2"},
    {T::MP3, L"MP3"},                 {T::AAC, L"AAC"},
    {T::AC3, L"AC3"},                 {T::OPUS, L"OPUS"},
    {T::CompressedPCM, L"CompressedPCM"}, {T::G726, L"G726"},
    {T::AC_OTHER, L"AC_OTHER"},
});

constinit impl::LibraryTableSlot g_audioCodecTypeNames(kAudioCodecTypeNames);

}  // namespace

namespace impl {
void StartAudioCodecTypeNames() noexcept { g_audioCodecTypeNames.Publish(); }
void StopAudioCodecTypeNames() noexcept { g_audioCodecTypeNames.Withdraw(); }
}  // namespace impl

std::wstring_view GetAudioCodecTypeName(AudioCodecType type) noexcept {
  // The slot is read once, so the null test and the lookup work on the same pointer.
  const auto* table = g_audioCodecTypeNames.Get();
  return table != nullptr ? table->NameOf(type) : L"Undefined";
}

AudioCodecType GetAudioCodecTypeByName(std::wstring_view name) noexcept {
  const auto* table = g_audioCodecTypeNames.Get();
  return table != nullptr ? table->ValueOf(name) : AudioCodecType::Undefined;
}

}  // namespace media
