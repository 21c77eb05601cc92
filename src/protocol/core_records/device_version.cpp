/*
 * Moves the four version texts between the record and JSON through one field table that both
 * directions share.
 */
#include "protocol/core_records/device_version.h"

#include "protocol/fields/value_factory.h"

namespace Quorvel::Core {

// External through the header's declaration, since DeviceVersionValue takes its address.
const std::wstring_view DeviceVersionTypeId = L"DeviceVersion";

const JSON::FieldTable<DeviceVersion>& DeviceVersion::Fields() {
  static const JSON::FieldTable<DeviceVersion> table{
      JSON::Field(L"BuildVersion", &DeviceVersion::BuildVersion),
      JSON::Field(L"BuildDate", &DeviceVersion::BuildDate),
      JSON::Field(L"HwFirmware", &DeviceVersion::HwFirmware),
      JSON::Field(L"FpFirmware", &DeviceVersion::FpFirmware),
  };
  return table;
}

void DeviceVersion::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

// Passes on the result of Read, so a BuildVersion given as a number makes the whole read false.
bool DeviceVersion::FromJson(const JSON::Value& json) { return Fields().Read(*this, json); }

std::unique_ptr<Storage::ValueBase> CreateDeviceVersionValue() { return MakeStorageValue<DeviceVersionValue>(); }

}  // namespace Quorvel::Core
