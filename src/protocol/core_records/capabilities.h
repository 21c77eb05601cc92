#pragma once
// What a peer announces at login ("capabilities" of the login message): whether it can carry
// RTP inside its control link and which media service it offers. Both absent by default.

#include <optional>

#include "foundation/json/field_table.h"
#include "protocol/core_enums/peer_enums.h"

namespace Quorvel::Core {

struct Capabilities {
  std::optional<bool> RtpOverTcp;
  std::optional<::ServiceType> ServiceType;

  bool operator==(const Capabilities&) const = default;

  // "rtp-over-tcp" and "service-type" (by name), each only when present.
  void ToJson(JSON::Value& json) const;
  // "rtp-over-tcp": present only when the member reads as a bool. "service-type": a present
  // member makes the service present (an unknown name gives Undefined); an absent one leaves it
  // as it was. Always true.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<Capabilities>& Fields();
};

}  // namespace Quorvel::Core
