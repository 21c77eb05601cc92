#include "ingest/records/ingest_config.h"

#include "foundation/host/guid.h"
#include "foundation/json/field_kinds.h"
#include "foundation/json/json_value.h"
#include "media/impl/library_init_term.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace QorIngest {

const std::wstring_view IngestConfigTypeId = L"IngestConfig";

namespace {

// Codec type names need the media library for as long as records may be read or written.
const media::impl::LibraryInitTerm s_configMediaLibraryUse;

// An absent name keeps Soxr (the member default); a text that is not a name reads as Default.
constexpr EnumJsonForm<StretchBufferType> kStretchBufTypeForm{StretchBufferType::Soxr, &StretchBufferTypeToName,
                                                              &StretchBufferTypeFromName};

constexpr uint32_t kFallbackSampleFreq = 48000;

// An array of {"Begin", "End"} objects, 1-based. A missing or unreadable index reads as 0 before
// the shift (so as -1), an element that is not an object as -1 and -1. A member that is not an
// array throws: the record cannot be read at all.
JSON::FieldDef<IngestConfig> ChannelRangeArrayField(std::wstring_view key,
                                                       std::vector<ChannelRange> IngestConfig::*member) {
  return JSON::FieldDef<IngestConfig>{
      key,
      [key, member](const IngestConfig& record, JSON::Value& object) {
        const std::vector<ChannelRange>& ranges = record.*member;
        JSON::Value& array = object[key];
        array.MakeArray();
        array.Resize(ranges.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
          array[i].MakeObject();
          array[i][L"Begin"].SetInt64(int64_t{ranges[i].Begin} + 1);
          array[i][L"End"].SetInt64(int64_t{ranges[i].End} + 1);
        }
      },
      [member](IngestConfig& record, const JSON::Value* source) {
        std::vector<ChannelRange>& ranges = record.*member;
        ranges.clear();
        if (source == nullptr) return true;
        const size_t count = source->ArraySize();
        for (size_t i = 0; i < count; ++i) {
          const JSON::Value& element = source->At(i);
          ranges.push_back({static_cast<int32_t>(element.GetUInt32Or(L"Begin", 0) - 1),
                            static_cast<int32_t>(element.GetUInt32Or(L"End", 0) - 1)});
        }
        return true;
      }};
}

const JSON::Value* FindObjectMember(const JSON::Value& json, std::wstring_view key) {
  return json.GetType() == JSON::ValueType::Object ? json.FindMember(key) : nullptr;
}

// A present custom format that cannot be read becomes PCM32Float 48000 Hz with the RTP channel
// count, and the record reads as false. An absent one keeps its default.
bool ReadCustomFormat(const JSON::Value& json, std::wstring_view key, uint32_t channels,
                      media::AudioFormat& format) {
  const JSON::Value* member = FindObjectMember(json, key);
  if (member == nullptr) return true;
  try {
    if (format.FromJson(*member)) return true;
  } catch (...) {
  }
  format.Set(media::AudioCodecType::PCM32Float, kFallbackSampleFreq, channels, nullptr);
  return false;
}

// The form written since the record carries "Version".
bool ReadCurrentForm(IngestConfig& record, const JSON::Value& json) {
  record.NumRtpChannels = json.GetUInt32Or(L"NumRtpChannels", 1);
  bool ok = ReadCustomFormat(json, L"CustomCaptureFormat", record.NumRtpChannels, record.CustomCaptureFormat);
  ok = ReadCustomFormat(json, L"CustomPlaybackFormat", record.NumRtpChannels, record.CustomPlaybackFormat) && ok;
  return ok;
}

// The form written before "Version" existed: one sample rate and the channel counts in
// "NumIngestChannels"; both formats are PCM32Float. Without the counts the record reads as false.
bool ReadLegacyForm(IngestConfig& record, const JSON::Value& json) {
  const auto rate = static_cast<uint32_t>(json.GetInt32Or(L"IngestSampleRate", int32_t{kFallbackSampleFreq}));
  const JSON::Value* counts = FindObjectMember(json, L"NumIngestChannels");
  if (counts == nullptr) {
    record.NumRtpChannels = 1;
    record.CustomCaptureFormat.Set(media::AudioCodecType::PCM32Float, rate, 1, nullptr);
    record.CustomPlaybackFormat.Set(media::AudioCodecType::PCM32Float, rate, 1, nullptr);
    return false;
  }
  const int32_t channels = counts->GetInt32Or(L"NumServerChannels", 1);
  record.NumRtpChannels = static_cast<uint32_t>(channels);
  const int32_t inputs = counts->GetInt32Or(L"NumPhysicalInputChannels", channels);
  const int32_t outputs = counts->GetInt32Or(L"NumPhysicalOutputChannels", channels);
  record.CustomCaptureFormat.Set(media::AudioCodecType::PCM32Float, rate, static_cast<uint32_t>(inputs), nullptr);
  record.CustomPlaybackFormat.Set(media::AudioCodecType::PCM32Float, rate, static_cast<uint32_t>(outputs), nullptr);
  return true;
}

}  // namespace

const JSON::FieldTable<IngestConfig>& IngestConfig::Fields() {
  // The channel count and the formats depend on the record's form; FromJson reads them.
  static const JSON::FieldTable<IngestConfig> table{
      JSON::Field(L"Id", &IngestConfig::Id),
      JSON::WriteOnly(JSON::Field(L"NumRtpChannels", &IngestConfig::NumRtpChannels)),
      JSON::WriteOnly(JSON::Field(L"CustomCaptureFormat", &IngestConfig::CustomCaptureFormat)),
      JSON::WriteOnly(JSON::Field(L"CustomPlaybackFormat", &IngestConfig::CustomPlaybackFormat)),
      JSON::Field(L"RecordQueueSizeMs", &IngestConfig::RecordQueueSizeMs, uint32_t{100}),
      JSON::Field(L"PlaybackQueueSizeMs", &IngestConfig::PlaybackQueueSizeMs, uint32_t{100}),
      RecordFields::NameField(L"StretchBufType", &IngestConfig::StretchBufType, kStretchBufTypeForm),
      ChannelRangeArrayField(L"InputChannelRangeArray", &IngestConfig::InputChannelRangeArray),
      ChannelRangeArrayField(L"OutputChannelRangeArray", &IngestConfig::OutputChannelRangeArray),
      JSON::Field(L"Version", &IngestConfig::Version),
      JSON::Field(L"RtpSyncProtocolVersion", &IngestConfig::RtpSyncProtocolVersion, uint32_t{1}),
  };
  return table;
}

void IngestConfig::ResetToDefaults() {
  Id = L"INGEST#" + MakeShortId();
  NumRtpChannels = 1;
  CustomCaptureFormat.Set(media::AudioCodecType::PCM32Float, 16000, 1, nullptr);
  CustomPlaybackFormat.Set(media::AudioCodecType::PCM32Float, 16000, 1, nullptr);
  RecordQueueSizeMs = 100;
  PlaybackQueueSizeMs = 100;
  StretchBufType = StretchBufferType::Soxr;
  InputChannelRangeArray.clear();
  OutputChannelRangeArray.clear();
}

void IngestConfig::ToJson(JSON::Value& json) const {
  json.ClearContent();
  Fields().Write(*this, json);
}

bool IngestConfig::FromJson(const JSON::Value& json) {
  // Every field falls back on its own; only the form decides the result.
  Fields().Read(*this, json);
  if (!Version.BuildVersion.empty()) return ReadCurrentForm(*this, json);
  return ReadLegacyForm(*this, json);
}

}  // namespace QorIngest
