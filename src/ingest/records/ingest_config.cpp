#include "ingest/records/ingest_config.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/host/guid.h"
#include "foundation/json/field_kinds.h"
#include "foundation/json/json_value.h"
#include "ingest/records/value_bounds.h"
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

// A custom format is a device's format for the stream: its rate and channels lie where a
// server's stream's would.
constexpr media::StoredFormatBounds kCustomFormatBounds{kSampleRateBound, kChannelCountBound};

// A channel index, 0-based in memory and 1-based in JSON. A JSON index 0 reads as -1 (no
// channel); one that is not an unsigned number up to 2^31 is unreadable.
struct OneBasedIndexCodec {
  void Write(JSON::Value& target, const int32_t& index) const { target.SetInt64(int64_t{index} + 1); }
  bool Read(const JSON::Value& source, int32_t& index) const {
    const uint32_t number = source.GetUInt32();
    if (number > uint32_t{INT32_MAX} + 1) throw JSON::Exception("channel index out of range");
    index = static_cast<int32_t>(int64_t{number} - 1);
    return true;
  }
};

// A custom format, read in the current form after the channel count. Absent: the member keeps
// its default. Present but not readable as a format (nor every one of its members in range, the
// rate and channels within kCustomFormatBounds): it becomes PCM32Float 48000 Hz with the RTP
// channel count, and the reading reports false. A format of no rate and no channels is what the
// record writes for none (the default it kept for an absent one), and reads back as none.
JSON::FieldDef<IngestConfig> CustomFormatField(std::wstring_view key, media::AudioFormat IngestConfig::*member) {
  return JSON::FieldDef<IngestConfig>{
      key, nullptr, [member](IngestConfig& record, const JSON::Value* source) {
        if (source == nullptr) return true;
        media::AudioFormat& format = record.*member;
        try {
          if (format.FromStoredJson(*source, kCustomFormatBounds)) return true;
          if (format.FromStoredJson(*source) && format.GetSampleFreq() == 0 && format.GetNumChans() == 0) return true;
        } catch (const JSON::ListTooLong&) {
          throw;
        } catch (...) {
          // Parameters that throw are unreadable, as parameters that read false are.
        }
        format.Set(media::AudioCodecType::PCM32Float, kFallbackSampleFreq, record.NumRtpChannels, nullptr);
        return false;
      }};
}

// The members of the form written since the record carries "Version", in reading order.
const JSON::FieldTable<IngestConfig>& CurrentFormFields() {
  static const JSON::FieldTable<IngestConfig> table{
      JSON::BoundedField(L"NumRtpChannels", &IngestConfig::NumRtpChannels, uint32_t{1}, kChannelCountBound),
      CustomFormatField(L"CustomCaptureFormat", &IngestConfig::CustomCaptureFormat),
      CustomFormatField(L"CustomPlaybackFormat", &IngestConfig::CustomPlaybackFormat),
  };
  return table;
}

// The channel counts of the legacy form; the physical counts default to the RTP count. Each
// becomes "NumRtpChannels" or a format's channels, and lies within the same bound.
struct LegacyChannelCounts {
  uint32_t NumServerChannels = 1;
  std::optional<uint32_t> NumPhysicalInputChannels;
  std::optional<uint32_t> NumPhysicalOutputChannels;

  static const JSON::FieldTable<LegacyChannelCounts>& Fields() {
    using R = LegacyChannelCounts;
    static const JSON::FieldTable<R> table{
        JSON::BoundedField(L"NumServerChannels", &R::NumServerChannels, uint32_t{1}, kChannelCountBound),
        JSON::BoundedField(L"NumPhysicalInputChannels", &R::NumPhysicalInputChannels, std::nullopt,
                           kChannelCountBound),
        JSON::BoundedField(L"NumPhysicalOutputChannels", &R::NumPhysicalOutputChannels, std::nullopt,
                           kChannelCountBound),
    };
    return table;
  }
};

// The form written before "Version" existed: one sample rate (both formats', within the custom
// formats' bound) and the channel counts.
struct LegacyForm {
  uint32_t IngestSampleRate = kFallbackSampleFreq;
  std::optional<LegacyChannelCounts> NumIngestChannels;

  static const JSON::FieldTable<LegacyForm>& Fields() {
    static const JSON::FieldTable<LegacyForm> table{
        JSON::BoundedField(L"IngestSampleRate", &LegacyForm::IngestSampleRate, kFallbackSampleFreq,
                           kSampleRateBound),
        JSON::Field(L"NumIngestChannels", &LegacyForm::NumIngestChannels),
    };
    return table;
  }
};

// Both formats of the legacy form are PCM32Float at its rate. Without the counts the record
// reads as false, with one channel.
bool ReadLegacyForm(IngestConfig& record, const JSON::Value& json) {
  LegacyForm form;
  const bool read = LegacyForm::Fields().Read(form, json);
  const uint32_t rate = form.IngestSampleRate;
  if (!form.NumIngestChannels) {
    record.NumRtpChannels = 1;
    record.CustomCaptureFormat.Set(media::AudioCodecType::PCM32Float, rate, 1, nullptr);
    record.CustomPlaybackFormat.Set(media::AudioCodecType::PCM32Float, rate, 1, nullptr);
    return false;
  }
  const LegacyChannelCounts& counts = *form.NumIngestChannels;
  record.NumRtpChannels = counts.NumServerChannels;
  const uint32_t inputs = counts.NumPhysicalInputChannels.value_or(counts.NumServerChannels);
  const uint32_t outputs = counts.NumPhysicalOutputChannels.value_or(counts.NumServerChannels);
  record.CustomCaptureFormat.Set(media::AudioCodecType::PCM32Float, rate, inputs, nullptr);
  record.CustomPlaybackFormat.Set(media::AudioCodecType::PCM32Float, rate, outputs, nullptr);
  return read;
}

}  // namespace

const JSON::FieldTable<IngestConfig>& IngestConfig::Fields() {
  // The channel count and the formats depend on the record's form; FromJson reads them. A
  // channel-range list that is not an array, or holds an element that is not an object,
  // reads as empty. The queues lie within kQueueSizeMsBound (value_bounds.h).
  static const JSON::FieldTable<IngestConfig> table{
      JSON::Field(L"Id", &IngestConfig::Id),
      JSON::WriteOnly(JSON::Field(L"NumRtpChannels", &IngestConfig::NumRtpChannels)),
      JSON::WriteOnly(JSON::Field(L"CustomCaptureFormat", &IngestConfig::CustomCaptureFormat)),
      JSON::WriteOnly(JSON::Field(L"CustomPlaybackFormat", &IngestConfig::CustomPlaybackFormat)),
      JSON::BoundedField(L"RecordQueueSizeMs", &IngestConfig::RecordQueueSizeMs, uint32_t{100}, kQueueSizeMsBound),
      JSON::BoundedField(L"PlaybackQueueSizeMs", &IngestConfig::PlaybackQueueSizeMs, uint32_t{100},
                         kQueueSizeMsBound),
      RecordFields::NameField(L"StretchBufType", &IngestConfig::StretchBufType, kStretchBufTypeForm),
      JSON::Field(L"InputChannelRangeArray", &IngestConfig::InputChannelRangeArray),
      JSON::Field(L"OutputChannelRangeArray", &IngestConfig::OutputChannelRangeArray),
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
  const bool membersRead = Fields().Read(*this, json);
  const bool formRead =
      Version.BuildVersion.empty() ? ReadLegacyForm(*this, json) : CurrentFormFields().Read(*this, json);
  return formRead && membersRead;
}

const JSON::FieldTable<ChannelRange>& ChannelRange::Fields() {
  static const JSON::FieldTable<ChannelRange> table{
      JSON::Field(L"Begin", &ChannelRange::Begin, int32_t{-1}, OneBasedIndexCodec()),
      JSON::Field(L"End", &ChannelRange::End, int32_t{-1}, OneBasedIndexCodec()),
  };
  return table;
}

}  // namespace QorIngest
