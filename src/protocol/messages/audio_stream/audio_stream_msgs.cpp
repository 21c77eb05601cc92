/*
 * Supplies the field tables of the audio-stream messages, each built once on first use and then
 * shared by all messages of its type. The tables fix the JSON keys and what an absent member reads
 * as. JsonMsgStatistics also has its own Deserialize, which sets the order of members and
 * envelope.
 */
#include "protocol/messages/audio_stream/audio_stream_msgs.h"

#include "foundation/json/field_kinds.h"
#include "foundation/json/field_table_result.h"

namespace Network::Quorvel {

const JSON::FieldTable<JsonMsgAudioLogin>& JsonMsgAudioLogin::Fields() {
  using M = JsonMsgAudioLogin;
  // Channels is a KeepingField: a new message without it stays at 1, and an object already holding
  // 2 keeps 2.
  static const JSON::FieldTable<M> table{
      JSON::Field(L"StreamId", &M::StreamId),
      JSON::KeepingField(L"Channels", &M::Channels),
      JSON::Field(L"OverriddenRecvDelay", &M::OverriddenRecvDelay),
      JSON::Field(L"OverriddenRecvDelayMax", &M::OverriddenRecvDelayMax),
  };
  return table;
}

const JSON::FieldTable<JsonMsgAudioConnect>& JsonMsgAudioConnect::Fields() {
  using M = JsonMsgAudioConnect;
  // The packet length and the stretch buffer state their absent values here; they match the member
  // defaults in the class and must be changed together with them.
  static const JSON::FieldTable<M> table{
      JSON::Field(L"RecvDelayMax", &M::RecvDelayMax),
      JSON::Field(L"RecvDelay", &M::RecvDelay),
      JSON::Field(L"SamplingRate", &M::SamplingRate),
      JSON::KeepingField(L"Channels", &M::Channels),
      JSON::Field(L"RtpAudioPacketLengthMs", &M::RtpAudioPacketLengthMs, 10),
      JSON::Field(L"StretchBufParams", &M::StretchBufParams, StretchBufferParams(),
                  JSON::RecordCodec<StretchBufferParams>()),
  };
  return table;
}

const JSON::FieldTable<JsonMsgVuLogin>& JsonMsgVuLogin::Fields() {
  static const JSON::FieldTable<JsonMsgVuLogin> table{
      JSON::Field(L"StreamId", &JsonMsgVuLogin::StreamId),
  };
  return table;
}

const JSON::FieldTable<JsonMsgSetRtpEndpoint>& JsonMsgSetRtpEndpoint::Fields() {
  using M = JsonMsgSetRtpEndpoint;
  static const JSON::FieldTable<M> table{
      JSON::Field(L"rtp-addr0", &M::RtpAddr0),
      JSON::Field(L"rtp-addr1", &M::RtpAddr1),
      JSON::Field(L"rtp-port", &M::RtpPort),
      JSON::Field(L"sampling-rate", &M::SamplingRate),
  };
  return table;
}

const JSON::FieldTable<JsonMsgStatistics>& JsonMsgStatistics::Fields() {
  using M = JsonMsgStatistics;
  static const JSON::FieldTable<M> table{
      JSON::Field(L"MinRtpBufferFullness", &M::MinRtpBufferFullness),
      JSON::Field(L"AvgRtpBufferFullness", &M::AvgRtpBufferFullness),
      JSON::Field(L"MaxRtpBufferFullness", &M::MaxRtpBufferFullness),
  };
  return table;
}

// Fills the statistics first and the envelope second, so the figures stay in the object when the
// envelope is refused.
ErrInfo JsonMsgStatistics::Deserialize(const JSON::Value& source) {
  ErrInfo members = JSON::ReadFields(ERR_INFO("Network::Quorvel::JsonMsgStatistics::Deserialize"), Fields(), *this,
                                     source);
  // An error from the members ends the call with the envelope unread.
  if (!members.IsOk()) return members;
  // The envelope's result becomes the result of the whole message.
  return JsonMsg::Deserialize(source);
}

}  // namespace Network::Quorvel
