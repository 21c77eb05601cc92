/*
 * Describes the set-up message as one field table, used for both writing and reading, with codecs
 * of its own where the JSON form differs from the member's type. Scalars stand under single keys,
 * while the per-channel lists share one count and are spread over numbered keys. The codec
 * parameters depend on another member: the codec type read just before them decides whether they
 * exist and which class holds them.
 */
#include "protocol/messages/core_setup_msg.h"

#include "foundation/json/field_kinds.h"
#include "foundation/json/indexed_fields.h"
#include "protocol/fields/record_fields.h"

namespace Network::Quorvel::Core {
namespace {

using Setup = JsonMsgBasicSetup;
using JSON::Field;
using JSON::IndexedFamily;

// "chan-enabled-": written as the number 0 or 1, read as any flag.
struct FlagAsNumberCodec {
  void Write(JSON::Value& target, const bool& flag) const { target.SetInt64(flag ? 1 : 0); }
  bool Read(const JSON::Value& source, bool& flag) const {
    flag = source.GetBool();
    return true;
  }
};

// "rtp-audio-codec-type" by name: any text is present, a name outside the table as Undefined.
struct CodecTypeCodec {
  void Write(JSON::Value& target, const media::AudioCodecType& type) const {
    target.SetString(std::wstring(media::GetAudioCodecTypeName(type)));
  }
  // Answering true even for an unknown name leaves the optional engaged with Undefined, so a
  // holder of the message can tell an unknown codec from an absent key.
  bool Read(const JSON::Value& source, media::AudioCodecType& type) const {
    type = media::GetAudioCodecTypeByName(source.GetWStringView());
    return true;
  }
};

// "rtp-audio-codec-params": the object the parameters write of themselves. Read after the codec
// type: always dropped first, then made for a compressed codec type that has a parameter class
// and read from the member, whatever its reader says.
JSON::FieldDef<Setup> CodecParamsField() {
  constexpr const wchar_t* kKey = L"rtp-audio-codec-params";
  return JSON::FieldDef<Setup>{
      kKey,
      [](const Setup& setup, JSON::Value& object) {
        // This test comes before object[kKey] so that a set-up without parameters is written
        // without the key, not with an empty value.
        if (setup.RtpAudioCodecParams == nullptr) return;
        JSON::Value& params = object[kKey];
        params.MakeObject();
        setup.RtpAudioCodecParams->ToJson(params);
      },
      [](Setup& setup, const JSON::Value* source) {
        // Dropping the old parameters first keeps a message that is read twice from pairing a new
        // codec type with the parameters of the earlier one. Other holders of the shared pointer
        // keep their object.
        setup.RtpAudioCodecParams.reset();
        // The optional is tested before it is dereferenced. With no type or an uncompressed one,
        // the key is ignored even when present, and the message still reads well.
        if (source == nullptr || !setup.RtpAudioCodecType ||
            !media::IsCompressedAudioCodecType(*setup.RtpAudioCodecType)) {
          return true;
        }
        setup.RtpAudioCodecParams = media::CodecParameters::Create(*setup.RtpAudioCodecType);
        if (setup.RtpAudioCodecParams == nullptr) return true;
        // Both a failed result and a JSON exception are dropped here, so bad parameters leave a
        // partly filled object instead of refusing the whole set-up. Exceptions of other types
        // still pass on.
        try {
          (void)setup.RtpAudioCodecParams->FromJson(*source);
        } catch (const JSON::Exception&) {
          // The parameters keep what they read; the message stands.
        }
        return true;
      }};
}

}  // namespace

const JSON::FieldTable<Setup>& Setup::Fields() {
  // The order matters for the codec: "rtp-audio-codec-type" must stay before CodecParamsField, or
  // the parameters would be made for the type held before this reading. In the indexed families, a
  // missing "max-chans" empties the lists; with a count of 2 the gains are looked up as
  // "gain-in-0" and "gain-in-1". The mute lists hold plain bools that cannot be absent, so they
  // name false as their default.
  static const JSON::FieldTable<Setup> table{
      Field(L"sampling-rate", &Setup::SamplingRate),
      Field(L"streaming-protocol", &Setup::StreamingProtocolValue, std::nullopt,
            RecordFields::ExactNameCodec(kStreamingProtocolNames)),
      Field(L"disable-packet-pipe", &Setup::DisablePacketPipe),
      Field(L"chan-mask", &Setup::ChanMask),
      JSON::SparseField(L"device-name", &Setup::DeviceName, std::wstring()),
      JSON::IndexedFamilies<Setup>(
          {L"max-chans", kMaxChannels, JSON::NoCount::EmptiesLists},
          {IndexedFamily(L"gain-in-", &Setup::GainIn), IndexedFamily(L"gain-out-", &Setup::GainOut),
           IndexedFamily(L"mute-in-", &Setup::MuteIn, false), IndexedFamily(L"mute-out-", &Setup::MuteOut, false),
           IndexedFamily(L"chan-id-", &Setup::ChanId), IndexedFamily(L"chan-name-", &Setup::ChanName),
           IndexedFamily(L"test-mode-", &Setup::TestMode),
           IndexedFamily(L"chan-enabled-", &Setup::ChanEnabled, {}, FlagAsNumberCodec{})}),
      Field(L"nominal-level", &Setup::NominalLevel),
      Field(L"level-overflow", &Setup::LevelOverflow),
      Field(L"silence-audio-thr", &Setup::SilenceAudioThr),
      Field(L"silence-count-thr", &Setup::SilenceCountThr),
      Field(L"rtp-delay-max", &Setup::RtpDelayMax),
      Field(L"rtp-delay", &Setup::RtpDelay),
      Field(L"errors", &Setup::Errors),
      Field(L"enabled", &Setup::Enabled),
      Field(L"stretch-buffer-type", &Setup::StretchBufferTypeValue),
      Field(L"rtp-io-sync-profile", &Setup::RtpIoSyncProfile, std::nullopt, JSON::RecordCodec<RtpIoSyncParams>{}),
      Field(L"use-own-rtp-queue-params", &Setup::UseOwnRtpQueueParams),
      Field(L"rtp-audio-data-length", &Setup::RtpAudioDataLength),
      Field(L"rtp-audio-codec-type", &Setup::RtpAudioCodecType, std::nullopt, CodecTypeCodec{}),
      CodecParamsField(),
      Field(L"build-ver", &Setup::BuildVer),
      Field(L"build-date", &Setup::BuildDate),
      Field(L"hw-firmware", &Setup::HwFirmware),
      Field(L"fp-firmware", &Setup::FpFirmware),
  };
  return table;
}

}  // namespace Network::Quorvel::Core
