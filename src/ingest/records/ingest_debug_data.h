#pragma once
// The record "IngestDebugData": debugging switches of the audio path (loop the audio back, log
// the audio input or output to files in a folder, with a codec). Kept on disk.

#include <string>
#include <string_view>

#include "foundation/json/field_table.h"
#include "media/audio_codec_type.h"
#include "storage/value.h"

namespace QorIngest {

struct IngestDebugData {
  bool LoopBackAudio = false;
  bool LogAudioInput = false;
  bool LogAudioOutput = false;
  std::wstring AudioLogPath;
  media::AudioCodecType AudioLogCodec = media::AudioCodecType::MP3;

  bool operator==(const IngestDebugData&) const = default;

  void ToJson(JSON::Value& json) const;
  // Flags or false, the path or empty, the codec by name or MP3 when absent (a text that is not
  // a codec name reads as Undefined). False when `json` is not an object or a present member is
  // not of its type (a text for a flag, a number for the codec's name).
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<IngestDebugData>& Fields();
};

extern const std::wstring_view IngestDebugDataTypeId;  // "IngestDebugData"
using IngestDebugDataValue = Storage::Value<IngestDebugData, &IngestDebugDataTypeId, true>;

}  // namespace QorIngest
