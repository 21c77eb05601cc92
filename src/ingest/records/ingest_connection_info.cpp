#include "ingest/records/ingest_connection_info.h"

#include "protocol/value_factory.h"
#include "storage/value_type_registry.h"

namespace QorIngest {

const std::wstring_view IngestConnectionInfoTypeId = L"IngestConnectionInfo";

namespace {
const Storage::ValueTypeRegistration<IngestConnectionInfoValue> s_registration(
    &MakeStorageValue<IngestConnectionInfoValue>);
}

const Storage::FieldTable<IngestConnectionInfo>& IngestConnectionInfo::Fields() {
  using R = IngestConnectionInfo;
  static const Storage::FieldTable<R> table{
      Storage::Field(L"SelfIpAddr1", &R::SelfIpAddr1),
      Storage::Field(L"SelfIpAddr2", &R::SelfIpAddr2),
      Storage::Field(L"SelfRtpPort", &R::SelfRtpPort),
      Storage::Field(L"ServerIpAddrA1", &R::ServerIpAddrA1),
      Storage::Field(L"ServerIpAddrA2", &R::ServerIpAddrA2),
      Storage::Field(L"ServerTcpPortA", &R::ServerTcpPortA),
      Storage::Field(L"ServerIpAddrB1", &R::ServerIpAddrB1),
      Storage::Field(L"ServerIpAddrB2", &R::ServerIpAddrB2),
      Storage::Field(L"ServerTcpPortB", &R::ServerTcpPortB),
      Storage::Field(L"ServerSecureTcpA", &R::ServerSecureTcpA, false),
      Storage::Field(L"ServerSecureTcpB", &R::ServerSecureTcpB, false),
  };
  return table;
}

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

void IngestConnectionInfo::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool IngestConnectionInfo::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);  // a mistyped member takes its fallback; the record stays readable
  return true;
}

}  // namespace QorIngest
