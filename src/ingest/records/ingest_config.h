#pragma once
// The ingest's configuration record "IngestConfig": its identity, RTP channel count, the custom
// capture and playback formats, queue sizes, stretch-buffer kind, channel ranges and the
// version of the build that last started with this storage. Kept on disk.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json/field_table.h"
#include "media/audio_format.h"
#include "protocol/core_records/device_version.h"
#include "protocol/stream/rtp_stream_enums.h"
#include "storage/value.h"

namespace QorIngest {

// A range of channels, 0-based in memory and 1-based in JSON ({"Begin": Begin + 1, "End": End + 1}).
struct ChannelRange {
  int32_t Begin = 0;
  int32_t End = 0;

  bool operator==(const ChannelRange&) const = default;
  // Begin first, as the RTP audio client takes a range.
  std::pair<int32_t, int32_t> ToPair() const { return {Begin, End}; }

  // A missing index reads as -1, as a JSON 0 does.
  static const JSON::FieldTable<ChannelRange>& Fields();
};

struct IngestConfig {
  std::wstring Id;
  uint32_t NumRtpChannels = 1;
  media::AudioFormat CustomCaptureFormat;
  media::AudioFormat CustomPlaybackFormat;
  uint32_t RecordQueueSizeMs = 100;
  uint32_t PlaybackQueueSizeMs = 100;
  StretchBufferType StretchBufType = StretchBufferType::Soxr;
  std::vector<ChannelRange> InputChannelRangeArray;
  std::vector<ChannelRange> OutputChannelRangeArray;
  Quorvel::Core::DeviceVersion Version;
  uint32_t RtpSyncProtocolVersion = 1;

  bool operator==(const IngestConfig&) const = default;

  // What a newly created configuration gets: a fresh "INGEST#" id with eight hexadecimal digits,
  // one channel, PCM32Float 16000 Hz mono formats, queue sizes 100, Soxr, no channel ranges.
  // Version and RtpSyncProtocolVersion are left as they are.
  void ResetToDefaults();

  // Clears `json`, then writes every field.
  void ToJson(JSON::Value& json) const;
  // Reads the current form (with "Version"."BuildVersion") or the legacy form written before
  // "Version" existed. An absent member takes its fallback. False when a present member, at any
  // depth, is not of its type or out of its range (a text for a count, -1 channels, a range
  // element that is not an object), when a present custom format cannot be read or a legacy
  // record lacks "NumIngestChannels" (the fallbacks are applied all the same): a stored record is
  // taken only when every member is in its range. The numbers the stream and the devices are
  // sized from lie where a server's are checked to (value_bounds.h): "NumRtpChannels", a custom
  // format's "NumChans" and the legacy counts within kChannelCountBound, a custom format's
  // "SampleFreq" and the legacy "IngestSampleRate" within kSampleRateBound, the queues within
  // kQueueSizeMsBound. A "StretchBufType" text that names no type reads as Default and is no
  // failure. Read into a fresh record: unread fields keep their defaults.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<IngestConfig>& Fields();
};

// Defined in the record's source file.
extern const std::wstring_view IngestConfigTypeId;  // "IngestConfig"
using IngestConfigValue = Storage::Value<IngestConfig, &IngestConfigTypeId, true>;

}  // namespace QorIngest
