#pragma once
// The stored record "ServerOperationState": the running state of the redundancy, the GUID of
// the configuration it runs and a generation count. Persistent.

#include <cstdint>
#include <string_view>

#include "foundation/host/guid.h"
#include "links/redundancy_enums.h"
#include "storage/value.h"

namespace Redundancy {

inline constexpr std::wstring_view ServerOperationStateTypeId = L"ServerOperationState";

struct ServerOperationState {
  RunningState State = RunningState::Stopped;
  Guid ConfigGuid{};
  uint64_t Generation = 0;

  static const JSON::FieldTable<ServerOperationState>& Fields();
  // Replaces the JSON value's content with every key of the record.
  void ToJson(JSON::Value& json) const;
  // Reads every key, each optional (a missing running state reads as Failure); always true.
  bool FromJson(const JSON::Value& json);
};

using ServerOperationStateValue = Storage::Value<ServerOperationState, &ServerOperationStateTypeId, true>;

}  // namespace Redundancy
