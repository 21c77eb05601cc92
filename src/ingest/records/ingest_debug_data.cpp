/*
 * Maps the debugging switches to and from JSON through one field table that both ToJson and
 * FromJson walk, so an entry added there is written and read alike.
 */
#include "ingest/records/ingest_debug_data.h"

#include "media/impl/library_init_term.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace QorIngest {

const std::wstring_view IngestDebugDataTypeId = L"IngestDebugData";

namespace {

const media::impl::LibraryInitTerm s_debugDataMediaLibraryUse;

// The codec is stored as its name, and an absent member reads as MP3, the same value a new record
// starts with.
constexpr EnumJsonForm<media::AudioCodecType> kLogCodecForm{media::AudioCodecType::MP3, &media::GetAudioCodecTypeName,
                                                            &media::GetAudioCodecTypeByName};

}  // namespace

const JSON::FieldTable<IngestDebugData>& IngestDebugData::Fields() {
  using R = IngestDebugData;
  // Built on the first call and shared by all later ones; C++ makes this initialisation safe
  // between threads.
  static const JSON::FieldTable<R> table{
      JSON::Field(L"LoopBackAudio", &R::LoopBackAudio),
      JSON::Field(L"LogAudioInput", &R::LogAudioInput),
      JSON::Field(L"LogAudioOutput", &R::LogAudioOutput),
      JSON::Field(L"AudioLogPath", &R::AudioLogPath),
      RecordFields::NameField(L"AudioLogCodec", &R::AudioLogCodec, kLogCodecForm),
  };
  return table;
}

void IngestDebugData::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool IngestDebugData::FromJson(const JSON::Value& json) { return Fields().Read(*this, json); }

}  // namespace QorIngest
