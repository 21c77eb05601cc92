/*
 * Translates the video enumerations to text and back through constant tables, one for each
 * enumeration. Each table sits behind a slot that a start step publishes and the matching stop
 * step withdraws, and the public lookups reach a table only through its slot. Lookups by value
 * hand the slot a fallback text, while lookups by name share one helper that yields the zero
 * enumerator when there is no table. What a lookup returns therefore depends on whether the start
 * step of its own group has run.
 */
#include "media/video/video_types.h"

#include "foundation/text/enum_name_table.h"
#include "media/impl/library_steps.h"
#include "media/impl/library_table_slot.h"

namespace media {
namespace {

// These spellings are also the text form in JSON, so renaming one makes text written earlier read
// back as Undefined. A codec type added to the enumeration needs a row here to have a name.
constexpr auto kCodecTypeNames = MakeEnumNameTable<VideoCodecType>({
    {VideoCodecType::Undefined, L"Undefined"}, {VideoCodecType::BGR24, L"BGR24"},
    {VideoCodecType::RGB24, L"RGB24"},         {VideoCodecType::BGRA32, L"BGRA32"},
    {VideoCodecType::RGBA32, L"RGBA32"},       {VideoCodecType::YUV444P, L"YUV444P"},
    {VideoCodecType::YUYV422, L"YUYV422"},     {VideoCodecType::YUV422P, L"YUV422P"},
    {VideoCodecType::YUV420P, L"YUV420P"},     {VideoCodecType::YUV411P, L"YUV411P"},
    {VideoCodecType::YUV410P, L"YUV410P"},     {VideoCodecType::YUV420NV12, L"YUV420NV12"},
    {VideoCodecType::YUV420NV21, L"YUV420NV21"}, {VideoCodecType::MPEG2, L"MPEG2"},
    {VideoCodecType::MPEG4P2, L"MPEG4P2"},     {VideoCodecType::H264AVC, L"H264AVC"},
    {VideoCodecType::H265HEVC, L"H265HEVC"},   {VideoCodecType::VC_OTHER, L"VC_OTHER"},
});
constexpr auto kColorSpaceNames = MakeEnumNameTable<VideoColorSpace>({
    {VideoColorSpace::Undefined, L"Undefined"}, {VideoColorSpace::RGB, L"RGB"},
    {VideoColorSpace::BT_601, L"BT_601"},       {VideoColorSpace::BT_709, L"BT_709"},
    {VideoColorSpace::BT_2020, L"BT_2020"},     {VideoColorSpace::FCC, L"FCC"},
    {VideoColorSpace::SMPTE240, L"SMPTE240"},   {VideoColorSpace::JPEG, L"JPEG"},
});
// The texts differ from the enumerator names here: Cs420 is written as "4:2:0", so looking up
// "Cs420" finds no row and gives Undefined.
constexpr auto kSubsamplingNames = MakeEnumNameTable<ChromaSubsampling>({
    {ChromaSubsampling::Undefined, L"Undefined"}, {ChromaSubsampling::Cs444, L"4:4:4"},
    {ChromaSubsampling::Cs422, L"4:2:2"},         {ChromaSubsampling::Cs420, L"4:2:0"},
    {ChromaSubsampling::Cs411, L"4:1:1"},         {ChromaSubsampling::Cs410, L"4:1:0"},
});
constexpr auto kComponentNames = MakeEnumNameTable<PlaneComponent>({
    {PlaneComponent::Unused, L"Unused"}, {PlaneComponent::A, L"A"},       {PlaneComponent::Y, L"Y"},
    {PlaneComponent::Cb, L"Cb"},         {PlaneComponent::Cr, L"Cr"},     {PlaneComponent::CbCr, L"CbCr"},
    {PlaneComponent::YCbCrY, L"YCbCrY"}, {PlaneComponent::R, L"R"},       {PlaneComponent::G, L"G"},
    {PlaneComponent::B, L"B"},           {PlaneComponent::RGB, L"RGB"},   {PlaneComponent::RGBA, L"RGBA"},
});
constexpr auto kArrangementNames = MakeEnumNameTable<PlaneArrangement>({
    {PlaneArrangement::Unused, L"Unused"},
    {PlaneArrangement::Single, L"Single"},
    {PlaneArrangement::TwoLines, L"TwoLines"},
    {PlaneArrangement::Planar, L"Planar"},
});

// constinit rules out run-time initialisation of the slots, so a lookup called from another source
// file's static initialiser still meets a constructed slot.
constinit impl::LibraryTableSlot g_codecTypeNames(kCodecTypeNames);
constinit impl::LibraryTableSlot g_colorSpaceNames(kColorSpaceNames);
constinit impl::LibraryTableSlot g_subsamplingNames(kSubsamplingNames);
constinit impl::LibraryTableSlot g_componentNames(kComponentNames);
constinit impl::LibraryTableSlot g_arrangementNames(kArrangementNames);

// Used for plane components and arrangements too, although their own zero value is named "Unused":
// PlaneComponent::Unused reads "Undefined" until its table is published and "Unused" afterwards.
constexpr std::wstring_view kVideoFallbackName = L"Undefined";

// Reads the slot once into a local, so the null test and the lookup work on the same pointer even
// if the table is withdrawn in between. E{} is the enumerator with value 0, and E has to be named
// by the caller because no argument carries it.
template <typename E, typename Slot>
E ValueIn(const Slot& slot, std::wstring_view name) noexcept {
  const auto* table = slot.Get();
  return table != nullptr ? table->ValueOf(name) : E{};
}

}  // namespace

namespace impl {
void StartVideoColorSpaceNames() noexcept { g_colorSpaceNames.Publish(); }
void StopVideoColorSpaceNames() noexcept { g_colorSpaceNames.Withdraw(); }
void StartVideoCodecTypeNames() noexcept { g_codecTypeNames.Publish(); }
void StopVideoCodecTypeNames() noexcept { g_codecTypeNames.Withdraw(); }
// The three slots are published one after another, so a lookup on another thread during this step
// can find subsampling names while arrangement names still give the fallback.
void StartVideoPlaneNames() noexcept {
  g_subsamplingNames.Publish();
  g_componentNames.Publish();
  g_arrangementNames.Publish();
}
// Withdraws in the reverse order of StartVideoPlaneNames.
void StopVideoPlaneNames() noexcept {
  g_arrangementNames.Withdraw();
  g_componentNames.Withdraw();
  g_subsamplingNames.Withdraw();
}
}  // namespace impl

std::wstring_view GetVideoCodecTypeName(VideoCodecType type) noexcept { return g_codecTypeNames.NameOf(type, kVideoFallbackName); }
// While the table is not published, even "H264AVC" gives Undefined, the same result as an unknown
// name, so a caller can't tell the two cases apart.
VideoCodecType GetVideoCodecTypeByName(std::wstring_view name) noexcept {
  return ValueIn<VideoCodecType>(g_codecTypeNames, name);
}
std::wstring_view GetVideoColorSpaceName(VideoColorSpace space) noexcept { return g_colorSpaceNames.NameOf(space, kVideoFallbackName); }
VideoColorSpace GetVideoColorSpaceByName(std::wstring_view name) noexcept {
  return ValueIn<VideoColorSpace>(g_colorSpaceNames, name);
}
std::wstring_view GetChromaSubsamplingName(ChromaSubsampling subsampling) noexcept {
  return g_subsamplingNames.NameOf(subsampling, kVideoFallbackName);
}
ChromaSubsampling GetChromaSubsamplingByName(std::wstring_view name) noexcept {
  return ValueIn<ChromaSubsampling>(g_subsamplingNames, name);
}
std::wstring_view GetPlaneComponentName(PlaneComponent component) noexcept {
  return g_componentNames.NameOf(component, kVideoFallbackName);
}
PlaneComponent GetPlaneComponentByName(std::wstring_view name) noexcept {
  return ValueIn<PlaneComponent>(g_componentNames, name);
}
std::wstring_view GetPlaneArrangementName(PlaneArrangement arrangement) noexcept {
  return g_arrangementNames.NameOf(arrangement, kVideoFallbackName);
}
PlaneArrangement GetPlaneArrangementByName(std::wstring_view name) noexcept {
  return ValueIn<PlaneArrangement>(g_arrangementNames, name);
}

}  // namespace media
