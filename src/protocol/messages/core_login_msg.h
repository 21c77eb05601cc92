#pragma once
// "login": the set-up keys plus who the peer is, where its RTP and its servers are, and what it
// can do. The ingest sends one to each server whose link comes up.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"
#include "protocol/core_records/capabilities.h"
#include "protocol/core_enums/device_type.h"
#include "protocol/messages/core_setup_msg.h"

namespace Network::Quorvel::Core {

class JsonMsgBasicLogin : public TableMsg<JsonMsgBasicLogin, JsonMsgBasicSetup> {
 public:
  static constexpr const wchar_t* kType = L"login";

  JsonMsgBasicLogin() : TableMsg(kType) {}

  std::wstring PeerId;
  std::wstring Guid;  // chosen by the peer at each start
  std::wstring RtpAddr;
  std::wstring RtpAddr2;
  int32_t RtpPort = 0;
  int32_t NumChans = 0;
  int32_t ProtocolVersion = 0;
  int32_t RtpSyncProtocolVersion = 0;  // an RtpSyncProtocolVersion number
  std::wstring TcpAddrServerA;
  std::wstring TcpAddrServerA2;
  int32_t TcpPortServerA = 0;
  std::wstring TcpAddrServerB;
  std::wstring TcpAddrServerB2;
  int32_t TcpPortServerB = 0;
  std::optional<::Quorvel::Core::Capabilities> Capabilities;
  // Present after every reading (empty when absent or not a text).
  std::optional<std::wstring> MacAddr;
  std::optional<std::wstring> MacAddr2;
  DeviceType PeerType = DeviceType::None;
  std::wstring Login;
  std::wstring Password;

  // The set-up keys and the login's; fails with "wrong 'login' message!" when "peer-id" is
  // empty, "peer-type" names no type or "num-chans" is 0 (what was read stays).
  ErrInfo Deserialize(const JSON::Value& source) override;

  static const JSON::FieldTable<JsonMsgBasicLogin>& Fields();

 protected:
  explicit JsonMsgBasicLogin(std::wstring type) : TableMsg(std::move(type)) {}
};

// "connect": the set-up keys plus the sending server's RTP port and which server is to be
// active.
class JsonMsgBasicConnect : public TableMsg<JsonMsgBasicConnect, JsonMsgBasicSetup> {
 public:
  static constexpr const wchar_t* kType = L"connect";

  JsonMsgBasicConnect() : TableMsg(kType) {}

  int32_t RtpPort = 0;
  uint32_t RedundRole = 0;  // 0: server A, 1: server B

  // Fails with "wrong 'connect' message!" when "rtp-port" or "sampling-rate" is 0.
  ErrInfo Deserialize(const JSON::Value& source) override;

  static const JSON::FieldTable<JsonMsgBasicConnect>& Fields();
};

}  // namespace Network::Quorvel::Core
