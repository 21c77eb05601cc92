#pragma once
// The record "IngestConnectionInfo": the ingest's own two addresses and RTP port, and for each
// server of the redundant pair two addresses, the TCP port and whether its links use TLS.
// Kept on disk.

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/field_table.h"
#include "storage/value.h"

namespace QorIngest {

struct IngestConnectionInfo {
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

  // All eleven fields equal.
  bool operator==(const IngestConnectionInfo&) const = default;

  // The addresses and ports of a local test set-up: self 127.0.0.1:16777, server A 127.0.0.1
  // and B 127.0.0.3 on port 15352, both over TLS.
  void ResetToDefaults();

  void ToJson(JSON::Value& json) const;
  // Each text or empty, each port or 0, each flag or false (so a stored record without a TLS
  // flag reads with TLS off). Always true.
  bool FromJson(const JSON::Value& json);

  static const Storage::FieldTable<IngestConnectionInfo>& Fields();
};

extern const std::wstring_view IngestConnectionInfoTypeId;  // "IngestConnectionInfo"
using IngestConnectionInfoValue = Storage::Value<IngestConnectionInfo, &IngestConnectionInfoTypeId, true>;

}  // namespace QorIngest
