/*
 * Turns the live state of the server links and the audio stream into JSON and back, and derives
 * the summary states from the four link states. Writing and reading both go through the static
 * field tables, but the summary states are only written, so FromJson works them out again after
 * the table has run. Code that sets a link state directly has to call UpdateServerStates before it
 * relies on the summaries or on GetActiveRtpPeer. The comparison is written by hand and decides
 * what the message controller treats as a change.
 */
#include "ingest/records/ingest_state_info.h"

#include "foundation/json/field_kinds.h"
#include "foundation/json/json_value.h"
#include "media/impl/library_init_term.h"
#include "protocol/core_enums/device_type.h"
#include "protocol/fields/record_fields.h"
#include "protocol/fields/redundancy_json_forms.h"

namespace QorIngest {

const std::wstring_view IngestStateInfoTypeId = L"IngestStateInfo";

namespace {

const media::impl::LibraryInitTerm s_stateInfoMediaLibraryUse;

// A present peer object is read afresh (a non-object as an empty one); an absent one keeps the
// record's default peer.
JSON::FieldDef<IngestStateInfo> PeerField(std::wstring_view key, RtpPeerInfo IngestStateInfo::*member) {
  // The key is captured as a view, so its text must outlive the table; the string literals passed
  // below do.
  return JSON::FieldDef<IngestStateInfo>{
      key,
      [key, member](const IngestStateInfo& record, JSON::Value& object) {
        JSON::FieldCodec<RtpPeerInfo>::Write(object[key], record.*member);
      },
      [member](IngestStateInfo& record, const JSON::Value* source) {
        // The default peer has port 0 and no addresses, while a present but empty object leaves
        // the port absent too.
        if (source == nullptr) return true;
        return (record.*member).FromJson(*source);
      }};
}

// NotConfigured counts as not connected, so a server with two unconfigured links comes out as
// Disconnected, never as NotConfigured.
ConnectionState EitherConnected(ConnectionState first, ConnectionState second) {
  return first == ConnectionState::Connected || second == ConnectionState::Connected ? ConnectionState::Connected
                                                                                     : ConnectionState::Disconnected;
}

}  // namespace

const JSON::FieldTable<RtpPeerInfo>& RtpPeerInfo::Fields() {
  // The nullopt fallbacks make a missing key read as absent; without one the port could not be
  // told from a port of 0.
  static const JSON::FieldTable<RtpPeerInfo> table{
      JSON::Field(L"PeerRtpIpAddr0", &RtpPeerInfo::PeerRtpIpAddr0, std::nullopt),
      JSON::Field(L"PeerRtpIpAddr1", &RtpPeerInfo::PeerRtpIpAddr1, std::nullopt),
      JSON::Field(L"PeerRtpPort", &RtpPeerInfo::PeerRtpPort, std::nullopt),
  };
  return table;
}

void RtpPeerInfo::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool RtpPeerInfo::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);  // an unreadable member is absent; the peer stays readable
  return true;
}

const JSON::FieldTable<IngestStateInfo>& IngestStateInfo::Fields() {
  using R = IngestStateInfo;
  // An entry with an explicit fallback takes it when its key is absent: the packet length becomes
  // 1 ms and the sync parameters become the ingest's profile, not a default-constructed one.
  static const JSON::FieldTable<R> table{
      JSON::Field(L"guid", &R::guid),
      // Derived from the link states after reading.
      JSON::WriteOnly(RecordFields::NameField(L"OverallConnState", &R::OverallConnState, kConnectionStateJsonForm)),
      JSON::WriteOnly(RecordFields::NameField(L"ConnectionStateA", &R::ConnectionStateA, kConnectionStateJsonForm)),
      JSON::WriteOnly(RecordFields::NameField(L"ConnectionStateB", &R::ConnectionStateB, kConnectionStateJsonForm)),
      RecordFields::NameField(L"ConnectionStateA0", &R::ConnectionStateA0, kConnectionStateJsonForm),
      RecordFields::NameField(L"ConnectionStateA1", &R::ConnectionStateA1, kConnectionStateJsonForm),
      RecordFields::NameField(L"ConnectionStateB0", &R::ConnectionStateB0, kConnectionStateJsonForm),
      RecordFields::NameField(L"ConnectionStateB1", &R::ConnectionStateB1, kConnectionStateJsonForm),
      RecordFields::NameField(L"ActiveServer", &R::ActiveServer, kServerJsonForm),
      PeerField(L"RtpA", &R::RtpA),
      PeerField(L"RtpB", &R::RtpB),
      JSON::Field(L"RtpFormat", &R::RtpFormat),
      RecordFields::NameField(L"StreamingProtocol", &R::StreamingProtocol, kStreamingProtocolJsonForm),
      JSON::Field(L"RtpIoSyncParams", &R::RtpIoSyncParams,
                     Network::RtpIoSyncParams::DefaultForDeviceType(DeviceType::Ingest)),
      JSON::Field(L"rtp_queue_params", &R::rtp_queue_params),
      JSON::Field(L"RtpAudioPacketLengthMs", &R::RtpAudioPacketLengthMs, uint32_t{1}),
      JSON::Field(L"InputGains", &R::InputGains),
      JSON::Field(L"OutputGains", &R::OutputGains),
  };
  return table;
}

bool IngestStateInfo::operator==(const IngestStateInfo& other) const {
  // A field added to the record must be added here by hand too, or StoreStateIfChanged drops a
  // state that differs only in it.
  return OverallConnState == other.OverallConnState && ConnectionStateA == other.ConnectionStateA &&
         ConnectionStateB == other.ConnectionStateB && ConnectionStateA0 == other.ConnectionStateA0 &&
         ConnectionStateA1 == other.ConnectionStateA1 && ConnectionStateB0 == other.ConnectionStateB0 &&
         ConnectionStateB1 == other.ConnectionStateB1 && ActiveServer == other.ActiveServer &&
         RtpFormat.IsEqual(other.RtpFormat) && RtpA == other.RtpA && RtpB == other.RtpB &&
         InputGains == other.InputGains && OutputGains == other.OutputGains &&
         StreamingProtocol == other.StreamingProtocol && RtpAudioPacketLengthMs == other.RtpAudioPacketLengthMs &&
         rtp_queue_params == other.rtp_queue_params && guid == other.guid;
}

void IngestStateInfo::UpdateServerStates() {
  ConnectionStateA = EitherConnected(ConnectionStateA0, ConnectionStateA1);
  ConnectionStateB = EitherConnected(ConnectionStateB0, ConnectionStateB1);
  // Comes last because it reads the two results above. With A0 Disconnected, A1 Connected and both
  // B links NotConfigured, A becomes Connected, B Disconnected and the overall state Connected.
  OverallConnState = EitherConnected(ConnectionStateA, ConnectionStateB);
}

const RtpPeerInfo* IngestStateInfo::GetActiveRtpPeer() const {
  if (OverallConnState != ConnectionState::Connected) return nullptr;
  // The pointer leads into this record and is valid only while the record lives. The check above
  // is on the overall state, so any connected link is enough, whichever server it belongs to.
  return ActiveServer != Redundancy::ServerId::A ? &RtpB : &RtpA;
}

void IngestStateInfo::ToJson(JSON::Value& json) const {
  json.ClearContent();
  Fields().Write(*this, json);
}

bool IngestStateInfo::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);  // mistyped members take their fallbacks; the state stays readable
  // The table never reads the summary states, so without this call they would keep the values they
  // had before the read.
  UpdateServerStates();
  return true;
}

}  // namespace QorIngest
