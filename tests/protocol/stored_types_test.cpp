// The storable protocol records, registered by the protocol's registration call: each is made by
// its type name and goes through its stored entry form unchanged.

#include <gtest/gtest.h>

#include <string>

#include "protocol/core_records/client_rtp_params.h"
#include "protocol/core_records/connection_info.h"
#include "protocol/core_records/device_version.h"
#include "protocol/product_records/client_redundancy_state.h"
#include "storage/entry_codec.h"
#include "storage/typed_value.h"
#include "support/stored_value_round_trip.h"
#include "support/temp_folder.h"

namespace {

using namespace Quorvel::Core;

// Checks that stored protocol values keep their records when written out and read back. Three
// tests turn a value into entry text and parse it again through this helper; the last goes through
// a folder on disk instead. The types must be registered before a test runs, which the test
// program's global environment does, and the comparisons are made on the records, not on the value
// objects.
template <typename V>
std::shared_ptr<const V> ThroughEntry(const V& value) {
  std::string text;
  // A fatal assertion cannot be used in a function that returns a value, so a failed write is
  // recorded here and the read still runs on whatever text there is.
  EXPECT_TRUE(value.ToEntryText(text, L"key").IsOk());
  std::shared_ptr<const Storage::ValueBase> read = Storage::ValueFromEntryText(text);
  // The cast gives null both when nothing was read and when another type came back, so callers
  // assert non-null before they dereference.
  return std::dynamic_pointer_cast<const V>(read);
}

TEST(StoredTypesTest, DeviceVersion) {
  std::shared_ptr<DeviceVersionValue> value = Storage::CreateTypedValue<DeviceVersionValue>();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetTypeName(), L"DeviceVersion");
  EXPECT_TRUE(value->IsPersistent());
  value->BuildVersion = L"3.1";
  const auto read = ThroughEntry(*value);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetRecord(), value->GetRecord());
}

TEST(StoredTypesTest, ConnectionInfo) {
  std::shared_ptr<ConnectionInfoValue> value = Storage::CreateTypedValue<ConnectionInfoValue>();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetTypeName(), L"QorConnectionInfo");
  EXPECT_TRUE(value->ServerSecureTcpA);
  value->ServerIpAddrA1 = L"10.0.0.1";
  // With A left at its true default, the two flags now differ, so a codec that swapped them would
  // fail the record comparison.
  value->ServerSecureTcpB = false;
  const auto read = ThroughEntry(*value);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetRecord(), value->GetRecord());
}

TEST(StoredTypesTest, ClientRtpParams) {
  std::shared_ptr<ClientRtpParamsValue> value = Storage::CreateTypedValue<ClientRtpParamsValue>();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetTypeName(), L"ClientRtpParams");
  value->SendTransport.SetUdp(L"127.0.0.3", L"127.0.0.4", 16780);
  value->RtpFormat.Set(media::AudioCodecType::PCM32Float, 48000, 1, nullptr);
  value->SyncParams.ResamplerType = RtpIoResamplerType::Bez6;
  const auto read = ThroughEntry(*value);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->GetRecord() == value->GetRecord());
}

TEST(StoredTypesTest, ClientRedundancyStateThroughDisk) {
  std::shared_ptr<Storage::ValueBase> created = Storage::ValueTypeRegistry::Create(L"ClientRedundancyState");
  auto value = std::dynamic_pointer_cast<QuorvelCommon::ClientRedundancyStateValue>(created);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->IsPersistent());
  EXPECT_EQ(value->GetRecord(), QuorvelCommon::ClientRedundancyState());
  value->CurrentServer = Redundancy::ServerId::B;
  value->ServerState = Redundancy::OperationState::Standby;
  // Needs more than 32 bits: cut to 32 bits it would come back as 2 and the comparison below would
  // fail.
  value->NetworkIdx = 0x100000002ULL;

  test_support::TempFolder temp;
  const auto read = std::dynamic_pointer_cast<const QuorvelCommon::ClientRedundancyStateValue>(
      test_support::StoreAndReload(temp.Path(), L"client", value));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetRecord(), value->GetRecord());
}

}  // namespace
