/*
 * Converts the parameters of MPEG audio streams to JSON and readable text, and reads them back
 * from JSON. The constant name tables are reached through slots, which StartMpegAudioNames
 * publishes and StopMpegAudioNames withdraws in reverse order, so name lookups belong between the
 * two calls. ToJson and FromJson share one field table for the plain members and treat the layer
 * and the flags by hand. ToString uses the same names but its text is not parsed here.
 */
#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"

#include "foundation/json/field_table.h"
#include "foundation/json/json_value.h"
#include "foundation/text/enum_name_table.h"
#include "media/impl/library_steps.h"
#include "media/impl/library_table_slot.h"

namespace media {
namespace {

// The spellings in these tables are written to JSON and matched again on reading, so changing one
// makes JSON saved earlier stop matching.
constexpr auto kVersionNames = MakeEnumNameTable<uint8_t>({
    {kMpegVersionUndefined, L"Undefined"}, {kMpegV1, L"V1"}, {kMpegV2, L"V2"}, {kMpegV25, L"V25"},
});
constexpr auto kLayerNames = MakeEnumNameTable<uint8_t>({
    {kMpegLayerUndefined, L"Undefined"}, {kMpegLayer1, L"MP1"}, {kMpegLayer2, L"MP2"},
    {kMpegLayer3, L"MP3"},
});
constexpr auto kModeNames = MakeEnumNameTable<uint8_t>({
    {kMpegModeStereo, L"Stereo"}, {kMpegModeJointStereo, L"JointStereo"},
    {kMpegModeDualChannel, L"DualChannel"}, {kMpegModeSingleChannel, L"SingleChannel"},
});
constexpr auto kFlagNames = MakeEnumNameTable<uint16_t>({
    {kMpegFlagCopyright, L"Copyright"}, {kMpegFlagOriginal, L"Original"},
    {kMpegFlagCrcProtected, L"CrcProtected"}, {kMpegFlagPrivate, L"Private"},
});
constexpr auto kEmphasisNames = MakeEnumNameTable<uint8_t>({
    {kMpegEmphasisNone, L"None"}, {kMpegEmphasis50_15, L"50/15_ms"},
    {kMpegEmphasisReserved2, L"Reserved_2"}, {kMpegEmphasisCcittJ17, L"CCITT_J.17"},
});

// constinit forces initialization at compile time, so the slots exist before any dynamic
// initializer runs.
constinit impl::LibraryTableSlot g_versionNames(kVersionNames);
constinit impl::LibraryTableSlot g_layerNames(kLayerNames);
constinit impl::LibraryTableSlot g_modeNames(kModeNames);
constinit impl::LibraryTableSlot g_flagNames(kFlagNames);
constinit impl::LibraryTableSlot g_emphasisNames(kEmphasisNames);

// Sets the order in which ToJson and ToString list flags. FromJson goes by kFlagNames instead, so
// a new flag has to be added to both.
constexpr uint16_t kFlagBits[] = {kMpegFlagCopyright, kMpegFlagOriginal, kMpegFlagCrcProtected,
                                  kMpegFlagPrivate};

}  // namespace

const JSON::FieldTable<Mpeg1AudioCodecParameters>& Mpeg1AudioCodecParameters::Fields() {
  using P = Mpeg1AudioCodecParameters;
  // Built once, on the first call, and shared afterwards. Layer and Flags are absent because
  // ToJson and FromJson handle them themselves.
  static const JSON::FieldTable<P> table{
      JSON::Field(L"BitRate", &P::BitRate, uint32_t{0}),
      JSON::Field(L"PaddingBytes", &P::PaddingBytes, uint16_t{0}),
      JSON::EnumField(L"Version", &P::Version, uint8_t{0}, &GetMpegVersionName, &FindMpegVersion),
      JSON::EnumField(L"Mode", &P::Mode, uint8_t{0}, &GetMpegModeName, &FindMpegMode),
      JSON::EnumField(L"Emphasis", &P::Emphasis, uint8_t{0}, &GetMpegEmphasisName,
                      &FindMpegEmphasis),
  };
  return table;
}

namespace impl {
void StartMpegAudioNames() noexcept {
  g_versionNames.Publish();
  g_layerNames.Publish();
  g_modeNames.Publish();
  g_flagNames.Publish();
  g_emphasisNames.Publish();
}
void StopMpegAudioNames() noexcept {
  g_emphasisNames.Withdraw();
  g_flagNames.Withdraw();
  g_modeNames.Withdraw();
  g_layerNames.Withdraw();
  g_versionNames.Withdraw();
}
}  // namespace impl

// The fallback is itself an entry of the table, so a value without a name is written as one that
// FindMpegVersion can find again.
std::wstring_view GetMpegVersionName(uint8_t version) noexcept {
  return g_versionNames.NameOf(version, L"Undefined");
}
std::wstring_view GetMpegLayerName(uint8_t layer) noexcept {
  return g_layerNames.NameOf(layer, L"Undefined");
}
std::wstring_view GetMpegModeName(uint8_t mode) noexcept {
  return g_modeNames.NameOf(mode, L"Stereo");
}
std::wstring_view GetMpegEmphasisName(uint8_t emphasis) noexcept {
  return g_emphasisNames.NameOf(emphasis, L"None");
}
std::wstring_view GetMpegFlagName(uint16_t flag) noexcept {
  return g_flagNames.NameOf(flag, L"");
}
std::optional<uint8_t> FindMpegVersion(std::wstring_view name) noexcept {
  return g_versionNames.Find(name);
}
std::optional<uint8_t> FindMpegLayer(std::wstring_view name) noexcept {
  return g_layerNames.Find(name);
}
std::optional<uint8_t> FindMpegMode(std::wstring_view name) noexcept {
  return g_modeNames.Find(name);
}
std::optional<uint8_t> FindMpegEmphasis(std::wstring_view name) noexcept {
  return g_emphasisNames.Find(name);
}
std::optional<uint16_t> FindMpegFlag(std::wstring_view name) noexcept {
  return g_flagNames.Find(name);
}

// Layer III halves its frame at the low sampling rates of MPEG-2 and 2.5, which all lie below
// 32000: 44100 gives 1152, 24000 gives 576. An unknown layer gives 0, so check before dividing by
// the result.
uint32_t GetMpegSamplesPerFrame(uint32_t layer, uint32_t sampleRate) noexcept {
  switch (layer) {
    case kMpegLayer1: return 384;
    case kMpegLayer2: return 1152;
    case kMpegLayer3: return sampleRate < 32000 ? 576 : 1152;
    default: return 0;
  }
}

void MpegAudioCodecParameters::ToJson(JSON::Value& json) const {
  Fields().Write(*this, json);
  json[L"Layer"].SetString(std::wstring(GetMpegLayerName(Layer)));
  if ((Flags & 0xF) == 0) return;
  size_t count = 0;
  for (const uint16_t bit : kFlagBits) count += (Flags & bit) != 0 ? 1 : 0;
  JSON::Value& flags = json[L"Flags"];
  flags.Resize(count);
  size_t i = 0;
  for (const uint16_t bit : kFlagBits) {
    if ((Flags & bit) != 0) flags[i++].SetString(std::wstring(GetMpegFlagName(bit)));
  }
}

// Layer is compared but never assigned, so the object must already be of the expected layer. A
// false result does not mean an untouched object: the fields are read even when the layer differs.
bool MpegAudioCodecParameters::FromJson(const JSON::Value& json) {
  // Only the layer and the flags decide the result; the other members fall back to defaults.
  bool matched = json.GetWStringOr(L"Layer", L"") == GetMpegLayerName(Layer);
  Fields().Read(*this, json);

  // Cleared first because the loop only adds bits; a reused object would otherwise keep its old
  // flags.
  Flags = 0;
  const JSON::Value* flags = json.FindMember(L"Flags");
  // ToJson leaves the member out when it has no flags to list, so its absence is no mismatch.
  if (flags == nullptr) return matched;
  if (flags->GetType() != JSON::ValueType::Array) return false;
  for (size_t i = 0; i < flags->ArraySize(); ++i) {
    const std::optional<uint16_t> bit = FindMpegFlag(flags->At(i).GetWString());
    if (bit) {
      Flags |= *bit;
    } else {
      matched = false;
    }
  }
  return matched;
}

// The layer appears as its number, not its name, for example "MPEG V1 Layer3 128Kbps JointStereo
// no padding no emphasis flags[ Original ]".
std::wstring MpegAudioCodecParameters::ToString() const {
  std::wstring text = L"MPEG ";
  text += GetMpegVersionName(Version);
  text += L" Layer" + std::to_wstring(Layer) + L" " + std::to_wstring(BitRate) + L"Kbps ";
  text += GetMpegModeName(Mode);
  text += PaddingBytes != 0 ? L" padding " + std::to_wstring(PaddingBytes) : L" no padding";
  if (Emphasis != 0) {
    text += L" emphasis ";
    text += GetMpegEmphasisName(Emphasis);
  } else {
    text += L" no emphasis";
  }
  if (Flags != 0) {
    text += L" flags[ ";
    for (const uint16_t bit : kFlagBits) {
      if ((Flags & bit) == 0) continue;
      text += GetMpegFlagName(bit);
      text += L' ';
    }
    text += L']';
  }
  return text;
}

// Copies through the concrete type, so a caller holding only the base pointer still gets a whole
// object.
std::shared_ptr<CodecParameters> Mp2AudioCodecParameters::Clone() const {
  return std::make_shared<Mp2AudioCodecParameters>(*this);
}

std::shared_ptr<CodecParameters> Mp3AudioCodecParameters::Clone() const {
  return std::make_shared<Mp3AudioCodecParameters>(*this);
}

}  // namespace media
