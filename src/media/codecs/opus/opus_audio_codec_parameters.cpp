/*
 * Holds the settings of an Opus stream and moves them between memory, JSON and text. The flat
 * members go through one field table, which pairs each with its key and the reader's default; the
 * multistream layout is written and read by two functions of its own under "Multistream". The name
 * tables serve both the JSON fields and ToString, and the bit rate has its own pair of text
 * converters. IsValid judges values against a format separately, so FromJson can return settings
 * that IsValid then refuses.
 */
#include "media/codecs/opus/opus_audio_codec_parameters.h"

#include <climits>
#include <cwctype>

#include "foundation/json/field_table.h"
#include "foundation/json/json_value.h"
#include "foundation/text/enum_name_table.h"
#include "media/codecs/codec_parameter_fields.h"
#include "media/audio_format.h"

namespace media {
namespace {

constexpr auto kApplicationNames = MakeEnumNameTable<int32_t>({
    {kOpusApplicationVoip, L"Voip"},
    {kOpusApplicationAudio, L"Audio"},
    {kOpusApplicationRestrictedDelay, L"RestrictedDelay"},
});

constexpr auto kBandwidthNames = MakeEnumNameTable<int32_t>({
    {1101, L"Narrow"},
    {1102, L"Medium"},
    {1103, L"Wide"},
    {1104, L"Super"},
    {kOpusBandwidthFull, L"Full"},
});

constexpr auto kFrameSizeNames = MakeEnumNameTable<int32_t>({
    {kOpusFrameSizeDefault, L"Default"},
    {5001, L"2_5"},
    {5002, L"5"},
    {kOpusFrameSize10Ms, L"10"},
    {kOpusFrameSize20Ms, L"20"},
    {5005, L"40"},
    {5006, L"60"},
    {5007, L"80"},
    {5008, L"100"},
    {kOpusFrameSize120Ms, L"120"},
});

// Indexed by frame size code minus 5001, so the order must follow the codes without gaps.
constexpr uint32_t kFrameDurationsUs[] = {2500, 5000, 10000, 20000, 40000, 60000, 80000, 100000, 120000};

using OpusData = OpusAudioCodecParametersData;


// Written as its text; read from a text member (another type reads as "Auto").
JSON::FieldDef<OpusData> BitrateField() {
  constexpr std::wstring_view key = L"Bitrate";
  return JSON::FieldDef<OpusData>{
      key,
      [key](const OpusData& record, JSON::Value& object) {
        object[key].SetString(OpusBitrateToText(record.Bitrate));
      },
      [](OpusData& record, const JSON::Value* source) {
        // A null source takes the same path as a member of another type. Text that is present but
        // not a number throws instead of falling back to Auto.
        const bool isText = source != nullptr && source->GetType() == JSON::ValueType::String;
        record.Bitrate = isText ? OpusBitrateFromText(source->GetWStringView()) : kOpusBitrateAuto;
        return true;
      }};
}

// Written even when no layout is set, as zero counts and an empty array, because FromJson requires
// the member.
void WriteMultistream(const OpusData& data, JSON::Value& object) {
  object.MakeObject();
  object[L"Streams"].SetUInt32(data.Streams);
  object[L"CoupledStreams"].SetUInt32(data.CoupledStreams);
  JSON::Value& mapping = object[L"ChannelMapping"];
  mapping.MakeArray();
  mapping.Resize(data.ChannelMapping.size());
  for (size_t i = 0; i < data.ChannelMapping.size(); ++i) mapping[i].SetUInt32(data.ChannelMapping[i]);
}

// Appends the low byte of each mapping element up to the first that is not an integer of 0 to
// 65535; a missing or non-array mapping appends nothing.
void ReadMultistream(OpusData& data, const JSON::Value& object) {
  data.Streams = object.GetUInt32Or(L"Streams", 0);
  data.CoupledStreams = object.GetUInt32Or(L"CoupledStreams", 0);
  // Anything but an object yields no mapping, so the lookup is made only on a real object.
  const JSON::Value* mapping = object.GetType() == JSON::ValueType::Object ? object.FindMember(L"ChannelMapping") : nullptr;
  if (mapping == nullptr || mapping->GetType() != JSON::ValueType::Array) return;
  for (size_t i = 0; i < mapping->ArraySize(); ++i) {
    uint16_t entry = 0;
    try {
      entry = mapping->At(i).GetUInt16();
    } catch (const JSON::Exception&) {
      // Entries read so far stay. The shortened mapping then normally fails the size test in
      // IsMultistreamLayoutValid when there are more than two channels.
      return;
    }
    // Only the low byte counts: 258 is stored as 2. Entries are appended, so the caller must start
    // with an empty mapping, as FromJson does.
    data.ChannelMapping.push_back(static_cast<uint8_t>(entry & 0xFF));
  }
}

}  // namespace

uint32_t GetOpusFrameDurationUs(int32_t frameSize) noexcept {
  // Keeps the index within the nine entries; "Default" (5000) falls just below the range.
  if (frameSize < 5001 || frameSize > kOpusFrameSize120Ms) return kOpusNoFrameDurationUs;
  // 5003 - 5001 = 2 selects 10000 us.
  return kFrameDurationsUs[frameSize - 5001];
}

std::wstring OpusBitrateToText(int32_t bitrate) {
  if (bitrate == kOpusBitrateAuto) return L"Auto";
  if (bitrate == kOpusBitrateMax) return L"Max";
  return std::to_wstring(bitrate);
}

// Text such as " -12kb" reads as -12, and "-1000" gives the same value as "Auto". Empty text
// throws because no digit was found.
int32_t OpusBitrateFromText(std::wstring_view text) {
  if (text == L"Auto") return kOpusBitrateAuto;
  if (text == L"Max") return kOpusBitrateMax;
  size_t at = 0;
  while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  const size_t digitsStart = at;
  int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
    magnitude = magnitude * 10 + (text[at] - L'0');
    // Checked after every digit, so the 64-bit magnitude cannot overflow however long the text is.
    // The limit is 2147483648, one above INT32_MAX, because the lowest int32 needs that magnitude.
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) throw JSON::Exception("Bitrate out of range");
  }
  if (at == digitsStart) throw JSON::Exception("Bitrate is not a number");
  const int64_t value = negative ? -magnitude : magnitude;
  // Refuses 2147483648 without a minus sign, which the loop let through.
  if (value > INT32_MAX) throw JSON::Exception("Bitrate out of range");
  return static_cast<int32_t>(value);
}

std::wstring_view GetOpusApplicationName(int32_t application) noexcept {
  return kApplicationNames.NameOf(application);
}
std::wstring_view GetOpusBandwidthName(int32_t bandwidth) noexcept { return kBandwidthNames.NameOf(bandwidth); }
std::wstring_view GetOpusFrameSizeName(int32_t frameSize) noexcept { return kFrameSizeNames.NameOf(frameSize); }

const JSON::FieldTable<OpusData>& OpusAudioCodecParametersData::Fields() {
  // Built once, on the first call, and shared afterwards. The layout members are absent because
  // ReadMultistream and WriteMultistream handle them.
  static const JSON::FieldTable<OpusData> table{
      CodeNameField(L"Application", &OpusData::Application, kOpusApplicationVoip, kApplicationNames),
      CodeNameField(L"FrameSize", &OpusData::FrameSize, kOpusFrameSizeDefault, kFrameSizeNames),
      CodeNameField(L"Bandwidth", &OpusData::Bandwidth, kOpusBandwidthFull, kBandwidthNames),
      JSON::Field(L"Complexity", &OpusData::Complexity, int32_t{9}),
      JSON::Field(L"FEC", &OpusData::FEC, false),
      JSON::Field(L"DTX", &OpusData::DTX, true),
      BitrateField(),
      JSON::Field(L"VBR", &OpusData::VBR, false),
      JSON::Field(L"VbrConstraint", &OpusData::VbrConstraint, false),
      JSON::Field(L"PacketsLossPercents", &OpusData::PacketsLossPercents, int32_t{0}),
      JSON::Field(L"MaxEncodedLength", &OpusData::MaxEncodedLength, uint32_t{1472}),
  };
  return table;
}

bool OpusAudioCodecParameters::Equals(const CodecParameters& other) const {
  // Null means the parameters of another codec, which are never equal.
  const OpusAudioCodecParameters* opus = other.AsOpus();
  if (opus == nullptr) return false;
  const OpusData& a = *this;
  const OpusData& b = *opus;
  // Each data member has to be listed here; one left out would let differing settings compare as
  // equal.
  return a.Application == b.Application && a.Complexity == b.Complexity && a.Streams == b.Streams &&
         a.CoupledStreams == b.CoupledStreams && a.ChannelMapping == b.ChannelMapping &&
         a.PacketsLossPercents == b.PacketsLossPercents && a.FEC == b.FEC && a.DTX == b.DTX &&
         a.FrameSize == b.FrameSize && a.Bitrate == b.Bitrate && a.Bandwidth == b.Bandwidth &&
         a.VBR == b.VBR && a.VbrConstraint == b.VbrConstraint && a.MaxEncodedLength == b.MaxEncodedLength;
}

bool OpusAudioCodecParameters::IsValid(const AudioFormat& format) const {
  // Auto is -1000 and would fail the range test, so it is let through first.
  if (Bitrate != kOpusBitrateAuto && (Bitrate < 6000 || Bitrate > 510000)) return false;
  // The cast makes one comparison cover both ends: -1 becomes 4294967295 and is refused.
  if (static_cast<uint32_t>(Complexity) > 10) return false;
  return IsMultistreamLayoutValid(format.GetNumChans());
}

bool OpusAudioCodecParameters::IsMultistreamLayoutValid(uint32_t channels) const noexcept {
  // One or two channels use the single-stream encoder, which takes no layout.
  if (channels <= 2) return true;
  if (Streams == 0 || CoupledStreams > Streams) return false;
  if (channels >= 255 || ChannelMapping.size() != channels) return false;
  // A coupled stream carries two channels, a mono stream one: 4 streams with 2 coupled give 6. The
  // 64-bit sum cannot wrap.
  const uint64_t decoded = uint64_t{Streams} + CoupledStreams;
  // Index 255 is reserved for silence, and `uses` has slots 0 to 254 only.
  if (decoded >= 255) return false;
  uint32_t uses[255] = {};
  for (const uint8_t entry : ChannelMapping) {
    if (entry == 255) continue;
    // Also keeps the index into `uses` in bounds.
    if (entry >= decoded) return false;
    ++uses[entry];
  }
  for (uint64_t i = 0; i < decoded; ++i) {
    // With 2 streams, 1 of them coupled, 3 channels are decoded: {0, 1, 2} passes, {0, 1, 1} uses
    // one twice, and {0, 1, 255} leaves channel 2 unused.
    if (uses[i] != 1) return false;
  }
  return true;
}

std::shared_ptr<CodecParameters> OpusAudioCodecParameters::Clone() const {
  // The copy owns its mapping, so a default layout that PrepareOpusParameters fills into one
  // object does not show in the other.
  return std::make_shared<OpusAudioCodecParameters>(*this);
}

void OpusAudioCodecParameters::ToJson(JSON::Value& json) const {
  Fields().Write(*this, json);
  WriteMultistream(*this, json[L"Multistream"]);
}

bool OpusAudioCodecParameters::FromJson(const JSON::Value& json) {
  const uint32_t maxEncodedLength = MaxEncodedLength;
  // Assigns only the data part of the object. It also empties ChannelMapping, to which
  // ReadMultistream appends. An exception from the reads below leaves the object changed, not as
  // it was before the call.
  static_cast<OpusData&>(*this) = OpusData();
  MaxEncodedLength = maxEncodedLength;
  Fields().Read(*this, json);
  ReadMultistream(*this, json.GetMember(L"Multistream"));
  return true;
}

std::wstring OpusAudioCodecParameters::ToString() const {
  std::wstring text = L"App=";
  text += GetOpusApplicationName(Application);
  text += L", BandW=";
  text += GetOpusBandwidthName(Bandwidth);
  text += L", Frame=";
  text += GetOpusFrameSizeName(FrameSize);
  text += L"ms, Loss=" + std::to_wstring(PacketsLossPercents);
  // The per cent sign belongs to the loss figure written just before.
  text += DTX ? L"%, Dtx=On" : L"%, Dtx=Off";
  text += L", Bitrate=" + OpusBitrateToText(Bitrate);
  text += L", Buffer=" + std::to_wstring(MaxEncodedLength);
  text += L", Complexity=" + std::to_wstring(Complexity);
  return text;
}

}  // namespace media
