#pragma once
// The addresses by which a peer reaches its servers A and B: its own addresses and RTP port,
// each server's two addresses, TCP port and whether its control links use TLS. Stored as
// "QorConnectionInfo"; the ingest's own connection record shares this JSON form.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/json/field_table.h"
#include "storage/value.h"

namespace Quorvel::Core {

struct ConnectionInfo {
  std::wstring SelfIpAddr1;
  std::wstring SelfIpAddr2;
  uint16_t SelfRtpPort = 0;
  std::wstring ServerIpAddrA1;
  std::wstring ServerIpAddrA2;
  uint16_t ServerTcpPortA = 0;
  std::wstring ServerIpAddrB1;
  std::wstring ServerIpAddrB2;
  uint16_t ServerTcpPortB = 0;
  bool ServerSecureTcpA = true;
  bool ServerSecureTcpB = true;

  bool operator==(const ConnectionInfo&) const = default;

  // Every member under its own name: texts, ports as unsigned numbers, flags as true/false.
  void ToJson(JSON::Value& json) const;
  // Absent members read as empty texts, port 0 and TLS off. False when `json` is not an object or
  // a present member is not of its type or out of its range (a port 70000 or -1, a text for a
  // number): the member then reads as when absent, and a stored record is refused rather than
  // taken with it. A record without a TLS flag (written before the flags existed) logs a
  // level-0 warning per server, naming the link that will run without TLS.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<ConnectionInfo>& Fields();
};

extern const std::wstring_view ConnectionInfoTypeId;  // "QorConnectionInfo"
using ConnectionInfoValue = Storage::Value<ConnectionInfo, &ConnectionInfoTypeId, true>;

// A new default value (the registry's factory for "QorConnectionInfo"); null when memory runs out.
std::unique_ptr<Storage::ValueBase> CreateConnectionInfoValue();

}  // namespace Quorvel::Core
