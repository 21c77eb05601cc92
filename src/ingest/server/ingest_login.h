#pragma once
// The "login" the ingest sends to a server whose link comes up: who it is, where its RTP and its
// servers are, its channel count, protocol versions, build and capabilities. No shared state.

#include <cstdint>
#include <memory>
#include <string>

#include "ingest/records/ingest_connection_info.h"
#include "protocol/messages/product_msgs.h"

namespace QorIngest {

struct IngestLoginData {
  std::wstring guid;        // made at each start
  std::wstring peerId;      // "Id" of "IngestConfig"
  std::wstring userAtHost;  // the ingest's identity text
  uint32_t numChannels = 0;
  IngestConnectionInfo connection;
};

// The product login with its device-specific part left empty. "mac-addr" and "mac-addr2" are
// present only when an adapter that is up carries "SelfIpAddr1" or "SelfIpAddr2".
std::shared_ptr<Network::Quorvel::JsonMsgLogin> MakeIngestLogin(const IngestLoginData& data);

}  // namespace QorIngest
