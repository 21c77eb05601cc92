#pragma once
// The record "IngestConnectionInfo": the ingest's own two addresses and RTP port, and for each
// server of the redundant pair two addresses, the TCP port and whether its links use TLS.
// Kept on disk.

#include <string_view>

#include "protocol/core_records/connection_info.h"
#include "storage/value.h"

namespace QorIngest {

// The fields, JSON form and reading rules (absent TLS flags read as off, with a warning naming
// the link) are the protocol's connection record's; the ingest adds its test set-up defaults.
struct IngestConnectionInfo : Quorvel::Core::ConnectionInfo {
  // All eleven fields equal.
  bool operator==(const IngestConnectionInfo&) const = default;

  // The addresses and ports of a local test set-up: self 127.0.0.1:16777, server A 127.0.0.1
  // and B 127.0.0.3 on port 15352, both over TLS.
  void ResetToDefaults();
};

extern const std::wstring_view IngestConnectionInfoTypeId;  // "IngestConnectionInfo"
using IngestConnectionInfoValue = Storage::Value<IngestConnectionInfo, &IngestConnectionInfoTypeId, true>;

}  // namespace QorIngest
