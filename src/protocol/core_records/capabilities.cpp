/*
 * Maps the record to and from JSON through one field table, so that writing and reading share the
 * same two keys.
 */
#include "protocol/core_records/capabilities.h"

#include "protocol/fields/record_fields.h"

namespace Quorvel::Core {

namespace {
// Must outlive the field table, because the lambdas of OptionalNameField hold a reference to it,
// not a copy.
constexpr EnumJsonForm<::ServiceType> kServiceTypeForm{::ServiceType::Undefined, &ServiceTypeToName,
                                                       &ServiceTypeFromName};
}

const JSON::FieldTable<Capabilities>& Capabilities::Fields() {
  static const JSON::FieldTable<Capabilities> table{
      JSON::Field(L"rtp-over-tcp", &Capabilities::RtpOverTcp),
      RecordFields::OptionalNameField(L"service-type", &Capabilities::ServiceType, kServiceTypeForm),
  };
  return table;
}

void Capabilities::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool Capabilities::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);
  return true;
}

}  // namespace Quorvel::Core
