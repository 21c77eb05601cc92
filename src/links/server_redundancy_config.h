#pragma once
// The stored record "ServerRedundancyConfig": the four addresses of the redundant server pair,
// their port and transport, this side's server letter and the operation mode. Persistent.

#include <cstdint>
#include <string>
#include <string_view>

#include "links/redundancy_enums.h"
#include "storage/value.h"

namespace Redundancy {

inline constexpr std::wstring_view ServerRedundancyConfigTypeId = L"ServerRedundancyConfig";

struct ServerRedundancyConfig {
  std::wstring RedundancyIpAddrA0 = L"127.0.0.1";
  std::wstring RedundancyIpAddrA1 = L"127.0.0.3";
  std::wstring RedundancyIpAddrB0 = L"127.0.0.2";
  std::wstring RedundancyIpAddrB1 = L"127.0.0.4";
  int32_t RedundancyServerPort = 15355;
  bool RedundancySecureTCP = true;
  RedundancyRole Role = RedundancyRole::A;
  OperationMode Mode = OperationMode::Standalone;

  static const JSON::FieldTable<ServerRedundancyConfig>& Fields();
  // Replaces the JSON value's content with every key of the record.
  void ToJson(JSON::Value& json) const;
  // Reads every key, each optional (see Fields() for what a missing one gives); always true.
  bool FromJson(const JSON::Value& json);
};

using ServerRedundancyConfigValue =
    Storage::Value<ServerRedundancyConfig, &ServerRedundancyConfigTypeId, true>;

}  // namespace Redundancy
