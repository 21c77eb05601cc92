#pragma once
// One SIP transport of a gateway (an element of "sip-transport-list"): where it binds, its ports
// and its kind. A plain value whose JSON form is its field table.

#include <cstdint>
#include <string>

#include "foundation/json/field_table.h"
#include "protocol/product_enums/sip_enums.h"

namespace QuorvelCommon {

struct SipTransportInfo : JSON::TableRecord<SipTransportInfo> {
  std::wstring InternalKey;
  int32_t InternalId = -1;
  std::wstring UserName;
  int32_t Port = 5060;
  int32_t PortRange = 4000;  // the first port of the transport's port range
  std::wstring BindAddress;
  std::wstring PublicAddress;
  ESipTransportType Type = ESipTransportType::UDP;
  std::wstring InternalInfo;

  bool operator==(const SipTransportInfo&) const = default;

  // Writes the range start as "PortRange". Reads it from "PortRangeStart" when present, which
  // must then be a signed 32-bit integer (else reading throws the JSON library's error), else
  // from "PortRange" (default 4000). "Port" defaults to 5060; "Type" by name defaults to UDP,
  // and a name that is no transport kind reads UNSPECIFIED.
  static const JSON::FieldTable<SipTransportInfo>& Fields();
};

}  // namespace QuorvelCommon
