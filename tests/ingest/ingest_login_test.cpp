// The ingest's login carries an adapter's hardware address only for an address that an adapter
// that is up carries; the machine's own adapters decide.

#include <gtest/gtest.h>

#include "foundation/host/network_adapters.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "ingest/server/ingest_login.h"

namespace {

TEST(IngestLogin, HardwareAddressOnlyForAnAddressThatAnAdapterCarries) {
  std::wstring address;
  std::wstring mac;
  for (const auto& [name, adapter] : EnumerateUpAdapters()) {
    if (adapter.ipv4.empty() || adapter.hardwareAddress.empty()) continue;
    address = Utf8ToWide(Ipv4ToText(adapter.ipv4.front().address));
    mac = MacBytesToText(adapter.hardwareAddress);
    break;
  }
  if (address.empty()) GTEST_SKIP() << "no adapter with an IPv4 address and a hardware address is up";

  QorIngest::IngestLoginData data;
  data.connection.SelfIpAddr1 = address;
  data.connection.SelfIpAddr2 = L"127.0.0.1";  // loopback: no adapter of the list
  JSON::Value json;
  ASSERT_TRUE(QorIngest::MakeIngestLogin(data)->Serialize(json).IsOk());
  EXPECT_EQ(json.GetWStringOr(L"mac-addr", L""), mac);
  EXPECT_EQ(json.FindMember(L"mac-addr2"), nullptr);
}

}  // namespace
