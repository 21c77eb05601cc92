#pragma once
// Which server of the redundant pair a client currently follows, with that server's operation
// state and the index of the network it is reached on. A persistent stored value,
// "ClientRedundancyState", registered by RegisterProtocolStoredTypes.

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/json/field_table.h"
#include "links/redundancy_enums.h"
#include "storage/value.h"

namespace QuorvelCommon {

struct ClientRedundancyState : JSON::TableRecord<ClientRedundancyState> {
  Redundancy::ServerId CurrentServer = Redundancy::ServerId::A;
  Redundancy::OperationState ServerState = Redundancy::OperationState::Inactive;
  uint64_t NetworkIdx = 0;

  bool operator==(const ClientRedundancyState&) const = default;

  // "CurrentServer" "A" or "B" (exactly "B" reads B, any other text A), "ServerState" by its
  // operation-state text (a value without one writes "Invalid", an unknown text reads Inactive),
  // "NetworkIdx" as an unsigned 64-bit number (0 when absent or not a number).
  static const JSON::FieldTable<ClientRedundancyState>& Fields();
};

inline constexpr std::wstring_view ClientRedundancyStateTypeId = L"ClientRedundancyState";
using ClientRedundancyStateValue = Storage::Value<ClientRedundancyState, &ClientRedundancyStateTypeId, true>;

}  // namespace QuorvelCommon
