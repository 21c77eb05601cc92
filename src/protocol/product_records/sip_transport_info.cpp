/*
 * Binds the members of a SIP transport record to their JSON keys in one table, built on the first
 * call and shared by reading and writing. The kind travels as a name through a form that pairs the
 * enumeration with its two conversion functions.
 */
#include "protocol/product_records/sip_transport_info.h"

#include "foundation/json/field_kinds.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace QuorvelCommon {

namespace {
constexpr EnumJsonForm<ESipTransportType> kTransportTypeForm{ESipTransportType::UDP, &SipTransportTypeToName,
                                                             &SipTransportTypeFromName};
}

const JSON::FieldTable<SipTransportInfo>& SipTransportInfo::Fields() {
  using R = SipTransportInfo;
  // PortRange is bound twice, so the order counts: given "PortRange" 5000 and "PortRangeStart"
  // 6000, the later entry leaves 6000.
  static const JSON::FieldTable<R> table{
      JSON::Field(L"InternalKey", &R::InternalKey),
      JSON::Field(L"InternalId", &R::InternalId, int32_t{-1}),
      JSON::Field(L"UserName", &R::UserName),
      JSON::Field(L"InternalInfo", &R::InternalInfo),
      JSON::Field(L"Port", &R::Port, int32_t{5060}),
      JSON::Field(L"PortRange", &R::PortRange, int32_t{4000}),
      // The older name of the range start wins over "PortRange" when present.
      JSON::ReadOnly(JSON::StrictField(L"PortRangeStart", &R::PortRange, JSON::WhenAbsent::Keeps)),
      JSON::Field(L"BindAddress", &R::BindAddress),
      JSON::Field(L"PublicAddress", &R::PublicAddress),
      RecordFields::NameField(L"Type", &R::Type, kTransportTypeForm),
  };
  return table;
}

}  // namespace QuorvelCommon
