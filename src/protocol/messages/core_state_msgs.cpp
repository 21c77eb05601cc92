/*
 * Gives the link states and the server mode their JSON keys; neither message adds a check on the
 * values it reads.
 */
#include "protocol/messages/core_state_msgs.h"

#include "protocol/fields/record_fields.h"

namespace Network::Quorvel::Core {

const JSON::FieldTable<JsonMsgConnectState>& JsonMsgConnectState::Fields() {
  using State = JsonMsgConnectState;
  using Codec = RecordFields::NumberCodec<ConnectionState>;
  // This differs from the members' initial NotConfigured: a new message holds NotConfigured, but
  // reading one without these keys leaves Disconnected. The keys count from 1 and the members from
  // 0, so member A1 travels as "ConnectionStateA2".
  constexpr ConnectionState kAbsent = ConnectionState::Disconnected;
  static const JSON::FieldTable<State> table{
      JSON::Field(L"ConnectionStateA1", &State::A0, kAbsent, Codec{}),
      JSON::Field(L"ConnectionStateA2", &State::A1, kAbsent, Codec{}),
      JSON::Field(L"ConnectionStateB1", &State::B0, kAbsent, Codec{}),
      JSON::Field(L"ConnectionStateB2", &State::B1, kAbsent, Codec{}),
  };
  return table;
}

const JSON::FieldTable<JsonMsgServerMode>& JsonMsgServerMode::Fields() {
  static const JSON::FieldTable<JsonMsgServerMode> table{
      JSON::Field(L"Mode", &JsonMsgServerMode::Mode),
      JSON::Field(L"RedundancyRole", &JsonMsgServerMode::RedundancyRole),
  };
  return table;
}

}  // namespace Network::Quorvel::Core
