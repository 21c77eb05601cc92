#include "brain/base_brain_config.h"

#include <type_traits>

#include "foundation/json/field_kinds.h"

namespace Core {
namespace {

// A setting written stored-or-default. Read with the strict getter of its type: a missing member
// leaves it absent; one that cannot be read (a text for a number, a number out of range) leaves it
// absent too and makes the reading report false, so a stored record holding it is refused.
template <typename T>
JSON::FieldDef<BaseBrainConfig> Setting(std::wstring_view key, std::optional<T> BaseBrainConfig::*stored,
                                           T BaseBrainConfigDefaults::*fallback) {
  using Codec = std::conditional_t<std::is_same_v<T, uint64_t>, JSON::UnsignedUInt64Codec, JSON::FieldCodec<T>>;
  JSON::FieldDef<BaseBrainConfig> field = JSON::Field(key, stored, std::optional<T>(), Codec());
  field.write = [key, stored, fallback](const BaseBrainConfig& record, JSON::Value& object) {
    JSON::FieldCodec<T>::Write(object[key], (record.*stored).value_or(record.defaults.*fallback));
  };
  return field;
}

// "NetworkMonitorEnabled" has no default and is always written as false; read as the others.
JSON::FieldDef<BaseBrainConfig> NetworkMonitorSetting() {
  static constexpr std::wstring_view kKey = L"NetworkMonitorEnabled";
  JSON::FieldDef<BaseBrainConfig> field = JSON::Field(kKey, &BaseBrainConfig::NetworkMonitorEnabled);
  field.write = [](const BaseBrainConfig&, JSON::Value& object) { object[kKey].SetBool(false); };
  return field;
}

}  // namespace

const JSON::FieldTable<BaseBrainConfig>& BaseBrainConfig::Fields() {
  using C = BaseBrainConfig;
  using D = BaseBrainConfigDefaults;
  static const JSON::FieldTable<BaseBrainConfig> table{
      Setting(L"OperationLogEnabled", &C::OperationLogEnabled, &D::OperationLogEnabled),
      Setting(L"OperationLogRetentionDays", &C::OperationLogRetentionDays, &D::OperationLogRetentionDays),
      Setting(L"OperationLogTotalBytesLimit", &C::OperationLogTotalBytesLimit, &D::OperationLogTotalBytesLimit),
      Setting(L"RedundancyOperationLogEnabled", &C::RedundancyOperationLogEnabled, &D::RedundancyOperationLogEnabled),
      Setting(L"WatchDogTimeoutSec", &C::WatchDogTimeoutSec, &D::WatchDogTimeoutSec),
      Setting(L"IgnoreStorageReadFailure", &C::IgnoreStorageReadFailure, &D::IgnoreStorageReadFailure),
      NetworkMonitorSetting(),
  };
  return table;
}

}  // namespace Core
