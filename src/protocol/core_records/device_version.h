#pragma once
// The version texts of a device: kept in the ingest's configuration record ("Version") and a
// storable value of its own ("DeviceVersion").

#include <memory>
#include <string>
#include <string_view>

#include "foundation/json/field_table.h"
#include "storage/value.h"

namespace Quorvel::Core {

struct DeviceVersion {
  std::wstring BuildVersion;
  std::wstring BuildDate;
  std::wstring HwFirmware;
  std::wstring FpFirmware;

  bool operator==(const DeviceVersion&) const = default;

  // {"BuildVersion", "BuildDate", "HwFirmware", "FpFirmware"}, each a string.
  void ToJson(JSON::Value& json) const;
  // Each text, or empty when absent. False when `json` is not an object or a present member is
  // not a text (it reads as empty): a stored version is taken only as written.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<DeviceVersion>& Fields();
};

// Defined in the record's source file.
extern const std::wstring_view DeviceVersionTypeId;  // "DeviceVersion"
using DeviceVersionValue = Storage::Value<DeviceVersion, &DeviceVersionTypeId, true>;

// A new default value (the registry's factory for "DeviceVersion"); null when memory runs out.
std::unique_ptr<Storage::ValueBase> CreateDeviceVersionValue();

}  // namespace Quorvel::Core
