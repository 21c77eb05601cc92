#include "brain/base_brain_config.h"

namespace Core {
namespace {

// Reads a setting with the strict getter of its type; a missing or mistyped member leaves it
// absent, and the record's reading still succeeds.
template <typename T>
auto ReadSetting(std::optional<T> BaseBrainConfig::*stored) {
  return [stored](BaseBrainConfig& record, const JSON::Value* member) {
    record.*stored = std::nullopt;
    if (member == nullptr) return true;
    try {
      T value{};
      JSON::FieldCodec<T>::Read(*member, value);
      record.*stored = value;
    } catch (...) {
      // Counts as absent.
    }
    return true;
  };
}

// A setting written stored-or-default.
template <typename T>
JSON::FieldDef<BaseBrainConfig> Setting(std::wstring_view key, std::optional<T> BaseBrainConfig::*stored,
                                           T BaseBrainConfigDefaults::*fallback) {
  return JSON::FieldDef<BaseBrainConfig>{
      key,
      [key, stored, fallback](const BaseBrainConfig& record, JSON::Value& object) {
        JSON::FieldCodec<T>::Write(object[key], (record.*stored).value_or(record.defaults.*fallback));
      },
      ReadSetting(stored)};
}

// "NetworkMonitorEnabled" has no default and is always written as false.
JSON::FieldDef<BaseBrainConfig> NetworkMonitorSetting() {
  static constexpr std::wstring_view kKey = L"NetworkMonitorEnabled";
  return JSON::FieldDef<BaseBrainConfig>{
      kKey, [](const BaseBrainConfig&, JSON::Value& object) { object[kKey].SetBool(false); },
      ReadSetting(&BaseBrainConfig::NetworkMonitorEnabled)};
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

bool BaseBrainConfigValue::FromJson(const JSON::Value& json) {
  Value::FromJson(json);
  return true;
}

}  // namespace Core
