#pragma once
// The stored base configuration of the brain, record "BaseBrainConfig": switches for the
// operation log and the watchdog and whether a storage that fails to load is fatal. Each
// setting is absent unless read from JSON and is then taken from the defaults, which the brain
// replaces with its own before reading. Written back with every key at each Init.

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/json/field_table.h"
#include "storage/value.h"

namespace Core {

// The built-in defaults of the stored base configuration.
struct BaseBrainConfigDefaults {
  bool OperationLogEnabled = false;
  uint32_t OperationLogRetentionDays = 365;
  uint64_t OperationLogTotalBytesLimit = 0;
  bool RedundancyOperationLogEnabled = true;
  uint32_t WatchDogTimeoutSec = 0;
  bool IgnoreStorageReadFailure = false;
};

inline constexpr std::wstring_view BaseBrainConfigTypeId = L"BaseBrainConfig";

struct BaseBrainConfig {
  BaseBrainConfigDefaults defaults;

  // Stored settings; a missing member leaves one absent.
  std::optional<bool> OperationLogEnabled;
  std::optional<uint32_t> OperationLogRetentionDays;
  std::optional<uint64_t> OperationLogTotalBytesLimit;
  std::optional<bool> RedundancyOperationLogEnabled;
  std::optional<uint32_t> WatchDogTimeoutSec;
  std::optional<bool> IgnoreStorageReadFailure;
  std::optional<bool> NetworkMonitorEnabled;  // read, never used, always written as false

  // Stored-or-default.
  bool GetOperationLogEnabled() const { return OperationLogEnabled.value_or(defaults.OperationLogEnabled); }
  uint32_t GetOperationLogRetentionDays() const {
    return OperationLogRetentionDays.value_or(defaults.OperationLogRetentionDays);
  }
  uint64_t GetOperationLogTotalBytesLimit() const {
    return OperationLogTotalBytesLimit.value_or(defaults.OperationLogTotalBytesLimit);
  }
  bool GetRedundancyOperationLogEnabled() const {
    return RedundancyOperationLogEnabled.value_or(defaults.RedundancyOperationLogEnabled);
  }
  uint32_t GetWatchDogTimeoutSec() const { return WatchDogTimeoutSec.value_or(defaults.WatchDogTimeoutSec); }
  bool GetIgnoreStorageReadFailure() const {
    return IgnoreStorageReadFailure.value_or(defaults.IgnoreStorageReadFailure);
  }

  // Writes every setting stored-or-default (in the order of the table); reads each one with the
  // strict getter of its type (a number counts as a flag by being non-zero). The reading is false
  // when the holder is not an object or a present setting cannot be read (a text for a number, a
  // number beyond its type's range): a stored record holding one is refused.
  static const JSON::FieldTable<BaseBrainConfig>& Fields();
};

// The stored value.
using BaseBrainConfigValue = Storage::Value<BaseBrainConfig, &BaseBrainConfigTypeId, true>;

}  // namespace Core
