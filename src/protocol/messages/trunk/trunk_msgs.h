#pragma once
// The trunk family: a trunk asks the servers for its configuration and its proxy connections and
// is told them (its role, title, RTP format and streaming set-up, the abonents it serves on its
// numbered inputs and outputs, and the proxy connections in full or as an update). Each message
// names the trunk and its role first. Field tables; lists end at their first element that is not
// an object.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"
#include "media/audio_format.h"
#include "protocol/product_enums/trunk_enums.h"
#include "protocol/product_records/abonent_ref.h"
#include "protocol/product_records/intercom/abonent_info.h"
#include "protocol/stream/rtp_io_sync_params.h"
#include "protocol/stream/rtp_stream_enums.h"

namespace Network::Quorvel {

// The trunk a message is about and its role (absent: Unknown; a name outside the table: Master).
class JsonMsgTrunkRequest : public TableMsg<JsonMsgTrunkRequest> {
 public:
  explicit JsonMsgTrunkRequest(std::wstring type) : TableMsg(std::move(type)) {}

  std::wstring TrunkId;
  QuorvelCommon::ETrunkRole Role = QuorvelCommon::ETrunkRole::Unknown;

  static const JSON::FieldTable<JsonMsgTrunkRequest>& Fields();
};

class JsonMsgReqTrunkProxyConnections final : public JsonMsgTrunkRequest {
 public:
  static constexpr const wchar_t* kType = L"req-trunk-prx-connections";
  JsonMsgReqTrunkProxyConnections() : JsonMsgTrunkRequest(kType) {}
};

class JsonMsgReqTrunkConfig final : public JsonMsgTrunkRequest {
 public:
  static constexpr const wchar_t* kType = L"req-trunk-config";
  JsonMsgReqTrunkConfig() : JsonMsgTrunkRequest(kType) {}
};

class JsonMsgTrunkProxyConnections : public TableMsg<JsonMsgTrunkProxyConnections, JsonMsgTrunkRequest> {
 public:
  static constexpr const wchar_t* kType = L"trunk-prx-connections";
  explicit JsonMsgTrunkProxyConnections(std::wstring type = kType) : TableMsg(std::move(type)) {}

  // One proxy connection: the proxied abonent on one of the trunk's audio inputs and outputs.
  struct ConnectionInfo : JSON::TableRecord<ConnectionInfo> {
    uint32_t TrunkAboIoNum = 0;
    QuorvelCommon::ProxyAbonentInfo ProxyAbonentInfo;  // kept when absent
    std::vector<QuorvelCommon::IntercomAbonentRef> PartnerRefs;

    bool operator==(const ConnectionInfo&) const = default;
    static const JSON::FieldTable<ConnectionInfo>& Fields();
  };

  std::vector<ConnectionInfo> Connections;

  static const JSON::FieldTable<JsonMsgTrunkProxyConnections>& Fields();
};

// The connections as they changed: the base's keys, then the connections that went.
class JsonMsgTrunkProxyConnectionsUpdate final
    : public TableMsg<JsonMsgTrunkProxyConnectionsUpdate, JsonMsgTrunkProxyConnections> {
 public:
  static constexpr const wchar_t* kType = L"trunk-prx-connections-update";
  JsonMsgTrunkProxyConnectionsUpdate() : TableMsg(kType) {}

  struct DeletedConnectionInfo : JSON::TableRecord<DeletedConnectionInfo> {
    uint32_t TrunkAboIoNum = 0;
    QuorvelCommon::IntercomAbonentRef ProxyAbonentRef;
    std::vector<QuorvelCommon::IntercomAbonentRef> PartnerRefs;

    bool operator==(const DeletedConnectionInfo&) const = default;
    static const JSON::FieldTable<DeletedConnectionInfo>& Fields();
  };

  std::vector<DeletedConnectionInfo> DeletedConnections;

  static const JSON::FieldTable<JsonMsgTrunkProxyConnectionsUpdate>& Fields();
};

class JsonMsgTrunkConfig final : public TableMsg<JsonMsgTrunkConfig, JsonMsgTrunkRequest> {
 public:
  static constexpr const wchar_t* kType = L"trunk-config";
  JsonMsgTrunkConfig() : TableMsg(kType) {}

  // One abonent the trunk serves on one of its audio inputs and outputs.
  struct AbonentConfig : JSON::TableRecord<AbonentConfig> {
    uint32_t AudioIoNum = 0;
    std::wstring Title;
    QuorvelCommon::IntercomAbonentRef LinkedAboRef;

    bool operator==(const AbonentConfig&) const = default;
    static const JSON::FieldTable<AbonentConfig>& Fields();
  };

  std::wstring Title;
  // Written as "RtpAudioFormat"; a trunk that sends none gives "AudioIoCount" channels of its
  // "RtpAudioCodecType" (PCM16Fixed when absent) at rate 0.
  media::AudioFormat RtpAudioFormat;
  ::StreamingProtocol StreamingProtocol = ::StreamingProtocol::RtpOverUdp;
  // Absent: the defaults of a trunk (a length of 1, PtpOff with Bez6), not these.
  uint32_t RtpAudioDataLength = 1;
  ::Network::RtpIoSyncParams RtpIoSyncParams;
  std::vector<AbonentConfig> Abonents;

  static const JSON::FieldTable<JsonMsgTrunkConfig>& Fields();
};

}  // namespace Network::Quorvel
