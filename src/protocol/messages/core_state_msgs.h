#pragma once
// The two core messages the ingest uses as they are: "connections_state", the states of the
// sender's four links, and "server_mode", which server of the pair is active.

#include <cstdint>

#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"
#include "protocol/core_enums/connection_state.h"

namespace Network::Quorvel::Core {

class JsonMsgConnectState final : public TableMsg<JsonMsgConnectState> {
 public:
  static constexpr const wchar_t* kType = L"connections_state";

  JsonMsgConnectState() : TableMsg(kType) {}

  // Links A0, A1, B0, B1 under "ConnectionStateA1" ... "ConnectionStateB2"; an absent key reads
  // Disconnected.
  ConnectionState A0 = ConnectionState::NotConfigured;
  ConnectionState A1 = ConnectionState::NotConfigured;
  ConnectionState B0 = ConnectionState::NotConfigured;
  ConnectionState B1 = ConnectionState::NotConfigured;

  static const JSON::FieldTable<JsonMsgConnectState>& Fields();
};

class JsonMsgServerMode final : public TableMsg<JsonMsgServerMode> {
 public:
  static constexpr const wchar_t* kType = L"server_mode";

  JsonMsgServerMode() : TableMsg(kType) {}

  // 2: the server named by RedundancyRole is active; any other value: the other one is.
  uint32_t Mode = 0;
  uint32_t RedundancyRole = 0;  // 0: server A, 1: server B

  static const JSON::FieldTable<JsonMsgServerMode>& Fields();
};

}  // namespace Network::Quorvel::Core
