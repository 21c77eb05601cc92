/*
 * Defines the keys of the trunk messages and of the records nested in their lists.
 * JsonMsgTrunkRequest supplies the trunk and role to every message here, and each derived table
 * adds its own keys after those of its base. The configuration also accepts an older form of the
 * audio format, through a field that reads from the whole message object instead of a single
 * value.
 */
#include "protocol/messages/trunk/trunk_msgs.h"

#include "foundation/json/field_kinds.h"
#include "media/codecs/codec_parameters.h"
#include "protocol/core_enums/device_type.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace Network::Quorvel {

namespace {

using QuorvelCommon::AbonentRefField;
using QuorvelCommon::ETrunkRole;

// Unknown stands for an absent role. A name outside the table is settled by TrunkRoleFromName
// instead, which gives Master, whereas the product login leaves its role unset for such a name.
constexpr EnumJsonForm<ETrunkRole> kTrunkRoleForm{ETrunkRole::Unknown, &QuorvelCommon::TrunkRoleToName,
                                             &QuorvelCommon::TrunkRoleFromName};

// Written as the format's object. Read from it when present; otherwise from the keys older trunks
// send: the channel count and the codec's name, the codec's default parameters, no rate.
JSON::FieldDef<JsonMsgTrunkConfig> AudioFormatField() {
  // Starting from the ordinary field keeps its key and its way of writing; just the reading is
  // replaced.
  JSON::FieldDef<JsonMsgTrunkConfig> field = JSON::Field(L"RtpAudioFormat", &JsonMsgTrunkConfig::RtpAudioFormat);
  // A plain read sees the value under its own key alone, but the fallback needs two neighbouring
  // keys, so the reading moves to readHolder, which is given the object around them.
  field.read = nullptr;
  field.readHolder = [](JsonMsgTrunkConfig& config, const JSON::Value& holder) {
    // Once the key is found, the result of FromJson is final: the older keys are not tried, even
    // if it fails.
    if (const JSON::Value* format = holder.FindMember(L"RtpAudioFormat")) return config.RtpAudioFormat.FromJson(*format);
    const media::AudioCodecType type =
        media::GetAudioCodecTypeByName(holder.GetWStringOr(L"RtpAudioCodecType", L"PCM16Fixed"));
    // With AudioIoCount 8 and no codec name this sets PCM16Fixed, rate 0 and 8 channels. With
    // neither key it sets 0 channels and still succeeds, so a missing format does not fail the
    // message.
    config.RtpAudioFormat.Set(type, 0, holder.GetUInt32Or(L"AudioIoCount", 0), media::CodecParameters::Create(type));
    return true;
  };
  return field;
}

}  // namespace

const JSON::FieldTable<JsonMsgTrunkRequest>& JsonMsgTrunkRequest::Fields() {
  static const JSON::FieldTable<JsonMsgTrunkRequest> table{
      JSON::Field(L"TrunkId", &JsonMsgTrunkRequest::TrunkId),
      RecordFields::NameField(L"Role", &JsonMsgTrunkRequest::Role, kTrunkRoleForm),
  };
  return table;
}

const JSON::FieldTable<JsonMsgTrunkProxyConnections::ConnectionInfo>&
JsonMsgTrunkProxyConnections::ConnectionInfo::Fields() {
  using R = ConnectionInfo;
  // RequireObject comes first so that an element of another type is refused before its keys are
  // looked up; that refusal is what ends the list.
  static const JSON::FieldTable<R> table{
      JSON::RequireObject<R>(),
      JSON::Field(L"TrunkAboIoNum", &R::TrunkAboIoNum),
      JSON::StrictField(L"ProxyAbonentInfo", &R::ProxyAbonentInfo, JSON::WhenAbsent::Keeps),
      JSON::ListField(L"PartnerRefs", &R::PartnerRefs),
  };
  return table;
}

const JSON::FieldTable<JsonMsgTrunkProxyConnections>& JsonMsgTrunkProxyConnections::Fields() {
  static const JSON::FieldTable<JsonMsgTrunkProxyConnections> table{
      JSON::ListField(L"Connections", &JsonMsgTrunkProxyConnections::Connections),
  };
  return table;
}

const JSON::FieldTable<JsonMsgTrunkProxyConnectionsUpdate::DeletedConnectionInfo>&
JsonMsgTrunkProxyConnectionsUpdate::DeletedConnectionInfo::Fields() {
  using R = DeletedConnectionInfo;
  // A removed connection names its proxy by reference, cleared when absent, where ConnectionInfo
  // carries the full abonent record.
  static const JSON::FieldTable<R> table{
      JSON::RequireObject<R>(),
      JSON::Field(L"TrunkAboIoNum", &R::TrunkAboIoNum),
      AbonentRefField(L"ProxyAbonentRef", &R::ProxyAbonentRef),
      JSON::ListField(L"PartnerRefs", &R::PartnerRefs),
  };
  return table;
}

const JSON::FieldTable<JsonMsgTrunkProxyConnectionsUpdate>& JsonMsgTrunkProxyConnectionsUpdate::Fields() {
  static const JSON::FieldTable<JsonMsgTrunkProxyConnectionsUpdate> table{
      JSON::ListField(L"DeletedConnections", &JsonMsgTrunkProxyConnectionsUpdate::DeletedConnections),
  };
  return table;
}

const JSON::FieldTable<JsonMsgTrunkConfig::AbonentConfig>& JsonMsgTrunkConfig::AbonentConfig::Fields() {
  using R = AbonentConfig;
  static const JSON::FieldTable<R> table{
      JSON::RequireObject<R>(),
      JSON::Field(L"AudioIoNum", &R::AudioIoNum),
      JSON::Field(L"Title", &R::Title),
      AbonentRefField(L"LinkedAboRef", &R::LinkedAboRef),
  };
  return table;
}

const JSON::FieldTable<JsonMsgTrunkConfig>& JsonMsgTrunkConfig::Fields() {
  using M = JsonMsgTrunkConfig;
  // The trunk defaults are computed once, when the table is built. An absent length or sync key
  // resets the member to them, so values from an earlier reading do not survive.
  static const JSON::FieldTable<M> table{
      JSON::Field(L"Title", &M::Title),
      AudioFormatField(),
      RecordFields::NameField(L"StreamingProtocol", &M::StreamingProtocol, kStreamingProtocolJsonForm),
      JSON::Field(L"RtpAudioDataLength", &M::RtpAudioDataLength, DefaultRtpAudioDataLength(DeviceType::Trunk)),
      JSON::Field(L"RtpIoSyncParams", &M::RtpIoSyncParams, ::Network::RtpIoSyncParams::DefaultForDeviceType(DeviceType::Trunk),
                  JSON::RecordCodec<::Network::RtpIoSyncParams>()),
      JSON::ListField(L"Abonents", &M::Abonents),
  };
  return table;
}

}  // namespace Network::Quorvel
