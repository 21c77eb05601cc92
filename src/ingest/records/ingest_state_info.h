#pragma once
// The record "IngestStateInfo": the live state of the server links and of the audio stream
// that the active server set up. Held in memory only; the server message controller writes it
// and the audio controller follows it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/field_table.h"
#include "links/redundancy_enums.h"
#include "media/audio_format.h"
#include "protocol/core_enums/connection_state.h"
#include "protocol/stream/rtp_io_sync_params.h"
#include "protocol/stream/rtp_queue_params.h"
#include "protocol/stream/rtp_stream_enums.h"
#include "storage/value.h"

namespace QorIngest {

// The RTP destination of one server. Each member is written only when present.
struct RtpPeerInfo {
  std::optional<std::wstring> PeerRtpIpAddr0;
  std::optional<std::wstring> PeerRtpIpAddr1;
  std::optional<uint16_t> PeerRtpPort = uint16_t{0};

  // Each member: both absent, or both present and equal.
  bool operator==(const RtpPeerInfo&) const = default;

  void ToJson(JSON::Value& json) const;
  // Each member present only when its key is present and readable. Always true.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<RtpPeerInfo>& Fields();
};

struct IngestStateInfo {
  std::wstring guid;
  ConnectionState OverallConnState = ConnectionState::Disconnected;
  ConnectionState ConnectionStateA = ConnectionState::Disconnected;
  ConnectionState ConnectionStateB = ConnectionState::Disconnected;
  ConnectionState ConnectionStateA0 = ConnectionState::NotConfigured;
  ConnectionState ConnectionStateA1 = ConnectionState::NotConfigured;
  ConnectionState ConnectionStateB0 = ConnectionState::NotConfigured;
  ConnectionState ConnectionStateB1 = ConnectionState::NotConfigured;
  Redundancy::ServerId ActiveServer = Redundancy::ServerId::A;
  RtpPeerInfo RtpA;
  RtpPeerInfo RtpB;
  media::AudioFormat RtpFormat;
  ::StreamingProtocol StreamingProtocol = ::StreamingProtocol::RtpOverUdp;
  Network::RtpIoSyncParams RtpIoSyncParams;
  Network::RtpQueueParams rtp_queue_params;
  uint32_t RtpAudioPacketLengthMs = 1;
  std::vector<float> InputGains;
  std::vector<float> OutputGains;

  // Every field but RtpIoSyncParams equal: a change of the sync parameters alone is no change
  // of state.
  bool operator==(const IngestStateInfo& other) const;

  // A is Connected when A0 or A1 is, B likewise, Overall when A or B is; otherwise Disconnected.
  void UpdateServerStates();
  // The RTP destination of the active server while connected (no copy); null otherwise.
  const RtpPeerInfo* GetActiveRtpPeer() const;

  // Clears `json`, then writes every field.
  void ToJson(JSON::Value& json) const;
  // Reads the link states (an absent one as Disconnected) and recomputes the aggregates; an
  // absent "RtpIoSyncParams" gives the ingest's default sync profile. Always true.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<IngestStateInfo>& Fields();
};

extern const std::wstring_view IngestStateInfoTypeId;  // "IngestStateInfo"
using IngestStateInfoValue = Storage::Value<IngestStateInfo, &IngestStateInfoTypeId, false>;

}  // namespace QorIngest
