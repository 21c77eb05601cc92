/*
 * Stores, compares, checks and serialises the settings of a compressed-PCM stream. The flat
 * members pass through the shared table from Fields, while the two gate values are written and
 * read by hand in a nested object. FromJson does no range checks; those are left to IsValid and
 * the codec set-up check.
 */
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"

#include <optional>

#include "foundation/json/field_table.h"
#include "foundation/json/json_value.h"
#include "media/audio_format.h"
#include "media/audio_sample_traits.h"
#include "media/codecs/compressed_pcm/compressed_pcm_frame_header.h"

namespace media {
namespace {

using CompressedPcmData = CompressedPcmAudioCodecParametersData;

}  // namespace

const JSON::FieldTable<CompressedPcmData>& CompressedPcmAudioCodecParametersData::Fields() {
  // Built on the first call and shared by all later ones.
  static const JSON::FieldTable<CompressedPcmData> table{
      JSON::EnumField(
          L"PcmCodecType", &CompressedPcmData::PcmCodecType, AudioCodecType::PCM16Fixed,
          [](AudioCodecType type) { return GetAudioCodecTypeName(type); },
          [](std::wstring_view name) { return std::optional<AudioCodecType>(GetAudioCodecTypeByName(name)); }),
      JSON::Field(L"FrameLengthMs", &CompressedPcmData::FrameLengthMs, uint32_t{1}),
      JSON::Field(L"MaxEncodedLength", &CompressedPcmData::MaxEncodedLength, uint32_t{1472}),
  };
  return table;
}

bool CompressedPcmAudioCodecParameters::Equals(const CodecParameters& other) const {
  // The down-cast is null for another parameter class, which makes the objects unequal before a
  // field is read.
  const CompressedPcmAudioCodecParameters* pcm = other.AsCompressedPcm();
  return pcm != nullptr && PcmCodecType == pcm->PcmCodecType && FrameLengthMs == pcm->FrameLengthMs &&
         MaxEncodedLength == pcm->MaxEncodedLength && ThresholdDb == pcm->ThresholdDb && DelayMs == pcm->DelayMs;
}

bool CompressedPcmAudioCodecParameters::IsValid(const AudioFormat& format) const {
  if (!format.IsValid() || format.GetCodecType() != AudioCodecType::CompressedPCM) return false;
  if (format.GetSampleFreq() != 16000 && format.GetSampleFreq() != 48000) return false;
  // The channel count travels in a single header byte, the one the decoder's GetPacketChannels
  // reads.
  if (format.GetNumChans() > 255) return false;
  const CompressedPcmAudioCodecParameters* carried =
      format.GetCodecParameters() != nullptr ? format.GetCodecParameters()->AsCompressedPcm() : nullptr;
  // Code 0 marks a sample type that frames cannot carry.
  if (carried == nullptr || GetCompressedPcmSampleCode(carried->PcmCodecType) == 0) return false;
  const uint32_t bytes = GetAudioSampleTraits(carried->PcmCodecType).BytesPerSample;
  // Two channels of 16-bit samples need 2 x 2 + 2 = 6 bytes; with less, not even one sample per
  // channel would fit behind the header.
  return carried->MaxEncodedLength >= format.GetNumChans() * bytes + 2;
}

std::shared_ptr<CodecParameters> CompressedPcmAudioCodecParameters::Clone() const {
  // The fields are plain values, so the copy constructor already makes a deep copy.
  return std::make_shared<CompressedPcmAudioCodecParameters>(*this);
}

void CompressedPcmAudioCodecParameters::ToJson(JSON::Value& json) const {
  Fields().Write(*this, json);
  JSON::Value& gate = json[L"NoiseGateParams"];
  gate.MakeObject();
  gate[L"ThresholdDb"].SetDouble(ThresholdDb);
  gate[L"DelayMs"].SetDouble(DelayMs);
}

bool CompressedPcmAudioCodecParameters::FromJson(const JSON::Value& json) {
  // Absent members are treated in two ways: a flat one takes the table's default, while an absent
  // gate value below keeps what the object held.
  Fields().Read(*this, json);
  const JSON::Value& gate = json.GetMember(L"NoiseGateParams");
  ThresholdDb = gate.GetFloatOr(L"ThresholdDb", ThresholdDb);
  DelayMs = gate.GetFloatOr(L"DelayMs", DelayMs);
  return true;
}

std::wstring CompressedPcmAudioCodecParameters::ToString() const {
  std::wstring text = L"Codec=";
  text += GetAudioCodecTypeName(PcmCodecType);
  text += L", Frame=" + std::to_wstring(FrameLengthMs);
  text += L"ms, Buffer=" + std::to_wstring(MaxEncodedLength);
  // The gate settings are left out, so objects that Equals tells apart can give the same text.
  return text;
}

}  // namespace media
