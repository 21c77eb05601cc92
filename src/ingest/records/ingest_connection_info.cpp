/*
 * Supplies the record's type name and the fixed values of a local test set-up, in which each
 * server's second address is cleared and so unused.
 */
#include "ingest/records/ingest_connection_info.h"

namespace QorIngest {

const std::wstring_view IngestConnectionInfoTypeId = L"IngestConnectionInfo";

void IngestConnectionInfo::ResetToDefaults() {
  SelfIpAddr1 = L"127.0.0.1";
  SelfIpAddr2.clear();
  SelfRtpPort = 16777;
  ServerIpAddrA1 = L"127.0.0.1";
  ServerIpAddrA2.clear();
  ServerTcpPortA = 15352;
  ServerIpAddrB1 = L"127.0.0.3";
  ServerIpAddrB2.clear();
  ServerTcpPortB = 15352;
  ServerSecureTcpA = true;
  ServerSecureTcpB = true;
}

}  // namespace QorIngest
