/*
 * Reads and writes G.726 settings as JSON and turns their integer codes into bit rates and names.
 * The same name tables serve the JSON fields and ToString, so renaming an entry changes both the
 * stored form and the text. The frame check and the text take their rate from GetG726BitRate,
 * whose 0 marks an unknown code.
 */
#include "media/codecs/g726/g726_audio_codec_parameters.h"

#include "foundation/json/field_table.h"
#include "foundation/json/json_value.h"
#include "foundation/text/enum_name_table.h"
#include "media/codecs/codec_parameter_fields.h"

namespace media {
namespace {

constexpr auto kBitrateNames = MakeEnumNameTable<int32_t>({
    {kG726Bitrate16K, L"16Kbit_s"},
    {kG726Bitrate24K, L"24Kbit_s"},
    {kG726Bitrate32K, L"32Kbit_s"},
    {kG726Bitrate40K, L"40Kbit_s"},
});

constexpr auto kPackingNames = MakeEnumNameTable<int32_t>({
    {kG726PackingNone, L"Undefined"},
    {kG726PackingLeft, L"Left (MSB)"},
    {kG726PackingRight, L"Right"},
});

constexpr auto kEncodingNames = MakeEnumNameTable<int32_t>({
    {0, L"Undefined"},
    {kG726EncodingLinear, L"Linear"},
    {kG726EncodingUlaw, L"Ulaw"},
    {kG726EncodingAlow, L"Alow"},
});

// The frame length of a new object: 342 ms at 24 kbit/s, a whole number of bytes.
constexpr uint32_t kDefaultFrameSizeSamples = 2736;

using G726Data = G726AudioCodecParametersData;


}  // namespace

uint32_t GetG726BitRate(int32_t bitrateCode) noexcept {
  switch (bitrateCode) {
    case kG726Bitrate16K: return 16000;
    case kG726Bitrate24K: return 24000;
    case kG726Bitrate32K: return 32000;
    case kG726Bitrate40K: return 40000;
    default: return 0;
  }
}

std::wstring_view GetG726BitrateName(int32_t bitrateCode) noexcept { return kBitrateNames.NameOf(bitrateCode); }
std::wstring_view GetG726PackingName(int32_t packing) noexcept { return kPackingNames.NameOf(packing); }
std::wstring_view GetG726EncodingName(int32_t encoding) noexcept { return kEncodingNames.NameOf(encoding); }

G726AudioCodecParametersData::G726AudioCodecParametersData() noexcept {
  if (GetG726BitRate(kG726Bitrate24K) != 0) FrameSizeSamples = kDefaultFrameSizeSamples;
}

bool G726AudioCodecParametersData::IsFrameSizeValid(uint64_t samples) const noexcept {
  const uint32_t rate = GetBitRate();
  if (rate == 0) return false;
  // Each sample becomes one code word, at 8000 samples a second: 24000 / 1000 / 8 gives 3 bits. So
  // 2736 samples take 8208 bits, exactly 1026 bytes, while 2735 leave 5 bits over and fail. Zero
  // samples pass, so callers must rule them out. A product that wraps at 64 bits keeps its
  // remainder by 8.
  const uint64_t bitsPerWord = rate / 1000 / 8;
  return samples * bitsPerWord % 8 == 0;
}

const JSON::FieldTable<G726Data>& G726AudioCodecParametersData::Fields() {
  // Built on the first call and then shared by ToJson and FromJson, so both use the same keys.
  static const JSON::FieldTable<G726Data> table{
      CodeNameField(L"Packing", &G726Data::Packing, kG726PackingLeft, kPackingNames),
      CodeNameField(L"Encoding", &G726Data::Encoding, kG726EncodingLinear, kEncodingNames),
      CodeNameField(L"Bitrate", &G726Data::Bitrate, kG726Bitrate24K, kBitrateNames),
      JSON::Field(L"FrameSizeSamples", &G726Data::FrameSizeSamples, uint32_t{0}),
  };
  return table;
}

std::shared_ptr<CodecParameters> G726AudioCodecParameters::Clone() const {
  return std::make_shared<G726AudioCodecParameters>(*this);
}

void G726AudioCodecParameters::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool G726AudioCodecParameters::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);
  return true;
}

std::wstring G726AudioCodecParameters::ToString() const {
  std::wstring text(GetAudioCodecTypeName(AudioCodecType::G726));
  text += L"/" + std::to_wstring(GetBitRate() / 1000) + L"Kbps/";
  text += GetG726PackingName(Packing);
  text += L"/";
  text += GetG726EncodingName(Encoding);
  // Whole milliseconds, rounded down: 2736 samples give 342, and 100 give 12.
  text += L"/Frame=" + std::to_wstring(FrameSizeSamples / 8) + L"ms";
  return text;
}

}  // namespace media
