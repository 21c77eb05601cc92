/*
 * Reads and writes the connection record through one field table, then warns about each server
 * whose TLS flag was not in the JSON. The warning depends on the table having run first, since it
 * reports addresses and port from the record just filled. It only informs: the result of the read
 * is returned unchanged.
 */
#include "protocol/core_records/connection_info.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "protocol/fields/value_factory.h"

namespace Quorvel::Core {

// Declared extern in the header, so that ConnectionInfoValue can use its address as a template
// argument in each source file.
const std::wstring_view ConnectionInfoTypeId = L"QorConnectionInfo";

namespace {

// Records written before the TLS flags existed read with TLS off (as they always did); say so,
// since the control link to that server then carries its login in clear.
void WarnWithoutTls(const ConnectionInfo& info, wchar_t server, std::wstring_view key) {
  // Any letter other than A selects the members of server B.
  const bool isA = server == L'A';
  const std::wstring& address1 = isA ? info.ServerIpAddrA1 : info.ServerIpAddrB1;
  const std::wstring& address2 = isA ? info.ServerIpAddrA2 : info.ServerIpAddrB2;
  const uint16_t port = isA ? info.ServerTcpPortA : info.ServerTcpPortB;
  std::wstring text = L"WARNING: connection info has no \"" + std::wstring(key) + L"\": the control link to server ";
  text += server;
  // Absent addresses and port still give a line, which then reads "( / , port 0)".
  text += L" (" + address1 + L" / " + address2 + L", port " + std::to_wstring(port) + L") runs without TLS";
  LogWrite(GetEnvironmentDebugLog(), 0, std::move(text));
}

}  // namespace

const JSON::FieldTable<ConnectionInfo>& ConnectionInfo::Fields() {
  static const JSON::FieldTable<ConnectionInfo> table{
      JSON::Field(L"SelfIpAddr1", &ConnectionInfo::SelfIpAddr1),
      JSON::Field(L"SelfIpAddr2", &ConnectionInfo::SelfIpAddr2),
      JSON::Field(L"SelfRtpPort", &ConnectionInfo::SelfRtpPort),
      JSON::Field(L"ServerIpAddrA1", &ConnectionInfo::ServerIpAddrA1),
      JSON::Field(L"ServerIpAddrA2", &ConnectionInfo::ServerIpAddrA2),
      JSON::Field(L"ServerTcpPortA", &ConnectionInfo::ServerTcpPortA),
      JSON::Field(L"ServerIpAddrB1", &ConnectionInfo::ServerIpAddrB1),
      JSON::Field(L"ServerIpAddrB2", &ConnectionInfo::ServerIpAddrB2),
      JSON::Field(L"ServerTcpPortB", &ConnectionInfo::ServerTcpPortB),
      // Absent flags read as off, unlike a new record's.
      JSON::Field(L"ServerSecureTcpA", &ConnectionInfo::ServerSecureTcpA, false),
      JSON::Field(L"ServerSecureTcpB", &ConnectionInfo::ServerSecureTcpB, false),
  };
  return table;
}

void ConnectionInfo::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool ConnectionInfo::FromJson(const JSON::Value& json) {
  // Runs before the loop because WarnWithoutTls prints members that this call fills.
  const bool read = Fields().Read(*this, json);
  const bool isObject = json.GetType() == JSON::ValueType::Object;
  for (const auto& [server, key] : {std::pair{L'A', L"ServerSecureTcpA"}, std::pair{L'B', L"ServerSecureTcpB"}}) {
    // The type test comes first, so FindMember is called only on an object; any other value warns
    // for both servers. The test is for presence, not value: a flag written as false, or as a
    // text, gives no warning. An object holding only ServerSecureTcpA warns for B alone.
    if (!isObject || json.FindMember(key) == nullptr) WarnWithoutTls(*this, server, key);
  }
  return read;
}

std::unique_ptr<Storage::ValueBase> CreateConnectionInfoValue() { return MakeStorageValue<ConnectionInfoValue>(); }

}  // namespace Quorvel::Core
