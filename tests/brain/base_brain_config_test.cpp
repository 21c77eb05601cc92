/*
 * Checks how a brain's configuration record is read, defaulted and written back, at two levels.
 * The fixture tests put a record into storage, run a whole brain over it, and compare both the
 * resulting watchdog timeout and the record the brain leaves behind. The value tests skip the
 * brain and drive the JSON conversion directly, including which entries are refused as a whole.
 * The last test does the same for the network state, where a faulty element is skipped instead of
 * failing the whole value.
 */
#include "brain/base_brain_config.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "brain/base_brain.h"
#include "brain/network_state.h"
#include "brain/watch_dog.h"
#include "brain_test_support.h"
#include "foundation/json/json_parse.h"
#include "foundation/text/utf8.h"
#include "storage/entry_codec.h"
#include "storage/typed_value.h"
#include "storage/value_type_registry.h"

namespace {

using brain_test::BrainFixture;

class BaseBrainConfigTest : public BrainFixture {
 protected:
  // Runs a brain over the stored record (none when null) through Init, Stop and Deinit; returns
  // the watchdog timeout (0 = none) and leaves the rewritten record in `_written`.
  uint32_t RunBrain(const char* storedValue, Core::BaseBrainConfigDefaults defaults = {}) {
    if (storedValue != nullptr) WriteRecord("BaseBrainConfig", storedValue);
    Core::BrainInitParams params = Params();
    params.ConfigDefaults = defaults;
    Core::BaseBrain brain(params);
    const ErrInfo init = brain.Init();
    EXPECT_TRUE(init.IsOk()) << WideToUtf8(init.GetText());
    // Read before Stop and Deinit, while the brain is still up. A disabled watchdog has no object
    // at all, which is reported as 0.
    const uint32_t timeout = brain.GetWatchDog() != nullptr ? brain.GetWatchDog()->GetTimeoutSec() : 0;
    brain.Stop();
    brain.Deinit();
    // The stored file wraps the settings in an entry with key, type and value; only the value part
    // is kept. If it is missing, an empty JSON value is left, and the comparisons in the tests
    // fail.
    JSON::Value entry;
    EXPECT_TRUE(JSON::ParseUtf8Text(brain_test::ReadBytes(RecordFile("BaseBrainConfig-BaseBrainConfig")), entry));
    _written = entry.GetMemberOr(L"value", JSON::Value());
    return timeout;
  }

  // Holds the result of the latest RunBrain() only; each run overwrites it.
  JSON::Value _written;
};

TEST_F(BaseBrainConfigTest, StoredTimeoutIsKeptAndTheRecordIsRewrittenWithEveryKey) {
  Core::BaseBrainConfigDefaults defaults;
  defaults.OperationLogRetentionDays = 90;
  defaults.RedundancyOperationLogEnabled = false;
  // The stored key wins, and the others come from the defaults given to the brain, such as 90
  // days. Written back, the record has all seven keys, so the comparison also fixes their names
  // and order.
  EXPECT_EQ(RunBrain("{\"WatchDogTimeoutSec\": 30}", defaults), 30u);
  EXPECT_EQ(_written.ToString(),
            L"{\"IgnoreStorageReadFailure\":false,\"NetworkMonitorEnabled\":false,\"OperationLogEnabled\":false,"
            L"\"OperationLogRetentionDays\":90,\"OperationLogTotalBytesLimit\":0,"
            L"\"RedundancyOperationLogEnabled\":false,\"WatchDogTimeoutSec\":30}");
  EXPECT_FALSE(HasLine(L"CoreWatchDog: Disabled"));
}

TEST_F(BaseBrainConfigTest, WatchDogTimeouts) {
  struct Case {
    const char* stored;  // null: no record
    uint32_t brainDefault;
    uint32_t expected;  // 0: disabled
    uint32_t written;   // the stored-or-default number written back, not the raised one
  } cases[] = {
      {"{\"WatchDogTimeoutSec\": 5}", 0, 10, 5},
      {"{\"WatchDogTimeoutSec\": 3}", 0, 10, 3},
      {"{\"WatchDogTimeoutSec\": 10}", 0, 10, 10},
      {"{\"WatchDogTimeoutSec\": 11}", 0, 11, 11},
      {"{\"WatchDogTimeoutSec\": 0}", 20, 0, 0},
      {"{}", 0, 0, 0},
      {nullptr, 20, 20, 20},
  };
  for (const Case& c : cases) {
    const char* label = c.stored != nullptr ? c.stored : "no record";
    // Each case needs empty storage and an empty log. Otherwise the last case would find the
    // previous record instead of none, and the "Disabled" line logged for "{}" would still be
    // there.
    brain_test::stdfs::remove_all(StorageFolder());
    _log.Log().Clear();
    Core::BaseBrainConfigDefaults defaults;
    defaults.WatchDogTimeoutSec = c.brainDefault;
    EXPECT_EQ(RunBrain(c.stored, defaults), c.expected) << label;
    EXPECT_EQ(HasLine(L"CoreWatchDog: Disabled"), c.expected == 0) << label;
    // The fallback of 99 is not among the expected numbers, so a missing key cannot pass as a
    // written 0.
    EXPECT_EQ(_written.GetUInt32Or(L"WatchDogTimeoutSec", 99), c.written) << label;
  }
}

// A stored record with a setting that cannot be read is not taken at all: none of its settings
// applies (not even a readable timeout beside it), and the brain writes its own defaults back
// when it goes on (here, as storage read failures are ignored).
TEST_F(BaseBrainConfigTest, ARecordWithAnUnreadableSettingIsNotTaken) {
  // Each record pairs a good timeout of 30 with one bad setting: text for a number, 4294967296,
  // which is one more than 32 bits hold, a negative size, and text for a flag.
  const char* cases[] = {
      "{\"WatchDogTimeoutSec\": 30, \"OperationLogRetentionDays\": \"ten\"}",
      "{\"WatchDogTimeoutSec\": 30, \"OperationLogRetentionDays\": 4294967296}",
      "{\"WatchDogTimeoutSec\": 30, \"OperationLogTotalBytesLimit\": -1}",
      "{\"WatchDogTimeoutSec\": 30, \"OperationLogEnabled\": \"yes\"}",
  };
  Core::BaseBrainConfigDefaults defaults;
  defaults.WatchDogTimeoutSec = 12;
  // Lets Init go on after the failed read; RunBrain() expects Init to succeed.
  defaults.IgnoreStorageReadFailure = true;
  for (const char* stored : cases) {
    brain_test::stdfs::remove_all(StorageFolder());
    // 12 is the brain's default; 30 would mean that the readable part of the refused record had
    // been used.
    EXPECT_EQ(RunBrain(stored, defaults), 12u) << stored;
    EXPECT_EQ(_written.GetUInt32Or(L"WatchDogTimeoutSec", 0), 12u) << stored;
    // The test leaves this default alone, so the built-in 365 days is written.
    EXPECT_EQ(_written.GetUInt32Or(L"OperationLogRetentionDays", 0), 365u) << stored;
    EXPECT_EQ(_written.GetMember(L"OperationLogEnabled").ToString(), L"false") << stored;
  }
}

TEST_F(BaseBrainConfigTest, NumbersCountAsFlagsAndNetworkMonitorIsWrittenOff) {
  EXPECT_EQ(RunBrain("{\"NetworkMonitorEnabled\": true, \"IgnoreStorageReadFailure\": 1}"), 0u);
  EXPECT_EQ(_written.GetMember(L"NetworkMonitorEnabled").ToString(), L"false");
  // A number counts as a boolean by being non-zero.
  EXPECT_EQ(_written.GetMember(L"IgnoreStorageReadFailure").ToString(), L"true");
}

TEST(BaseBrainConfigValueTest, RegisteredValuesStartFromTheTableDefaults) {
  auto value = Storage::CreateTypedValue<Core::BaseBrainConfigValue>();
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->IsPersistent());
  // A setting that was never read stays empty, and the getters put the table default in its place,
  // so "not set" can be told from a value equal to the default.
  EXPECT_FALSE(value->WatchDogTimeoutSec.has_value());
  EXPECT_EQ(value->GetOperationLogRetentionDays(), 365u);
  EXPECT_TRUE(value->GetRedundancyOperationLogEnabled());
  JSON::Value json;
  ASSERT_TRUE(JSON::ParseText(L"{\"WatchDogTimeoutSec\": 7, \"OperationLogEnabled\": true}", json));
  EXPECT_TRUE(value->FromJson(json));
  // The value keeps 7 as read. Raising short timeouts to 10 is not part of reading; it shows only
  // when a brain runs.
  EXPECT_EQ(value->WatchDogTimeoutSec, std::optional<uint32_t>(7));
  EXPECT_EQ(value->OperationLogEnabled, std::optional<bool>(true));
  EXPECT_FALSE(value->IgnoreStorageReadFailure.has_value());
}

// A stored entry is taken only when every setting present is of its type and in its range; what
// the record writes is taken back.
TEST(BaseBrainConfigValueTest, EntryRefusedForASettingOfTheWrongTypeOrOutOfRange) {
  auto entry = [](const std::string& value) {
    return "{\"key\":\"BaseBrainConfig\",\"type\":\"BaseBrainConfig\",\"value\":" + value + "}";
  };
  // Covers a value that is not an object, wrong types, numbers outside the range and a fraction
  // for a whole number. One bad setting is enough to refuse the entry, and the result is then
  // null.
  const char* refused[] = {
      "\"text\"",
      "{\"WatchDogTimeoutSec\": \"30\"}",
      "{\"WatchDogTimeoutSec\": -5}",
      "{\"OperationLogRetentionDays\": 4294967296}",
      "{\"OperationLogTotalBytesLimit\": -1}",
      "{\"OperationLogTotalBytesLimit\": 1.5}",
      "{\"OperationLogEnabled\": \"yes\"}",
      "{\"NetworkMonitorEnabled\": {}}",
  };
  for (const char* value : refused) EXPECT_EQ(Storage::ValueFromEntryText(entry(value)), nullptr) << value;
  // Absent settings are no error, so an empty object is accepted; the next line takes the largest
  // signed 64-bit number as a size.
  EXPECT_NE(Storage::ValueFromEntryText(entry("{}")), nullptr);
  EXPECT_NE(Storage::ValueFromEntryText(entry("{\"OperationLogTotalBytesLimit\": 9223372036854775807}")), nullptr);

  Core::BaseBrainConfigValue written;
  // The largest 32-bit number, to show that it survives the way through JSON text and back without
  // turning negative or being refused.
  written.WatchDogTimeoutSec = 4294967295u;
  written.OperationLogTotalBytesLimit = 1u << 20;
  written.OperationLogEnabled = true;
  JSON::Value json;
  written.ToJson(json);
  std::shared_ptr<const Storage::ValueBase> read = Storage::ValueFromEntryText(entry(WideToUtf8(json.ToString())));
  // The pointer cast gives null both for a refused entry and for another value type, so the
  // assertion below catches either.
  const auto* config = dynamic_cast<const Core::BaseBrainConfigValue*>(read.get());
  ASSERT_NE(config, nullptr) << json.ToString();
  EXPECT_EQ(config->WatchDogTimeoutSec, std::optional<uint32_t>(4294967295u));
  EXPECT_EQ(config->OperationLogTotalBytesLimit, std::optional<uint64_t>(1u << 20));
  EXPECT_EQ(config->OperationLogEnabled, std::optional<bool>(true));
}

TEST(NetworkStateTest, ArrayOfInterfacesKeyedByNameSkippingRejectedOnes) {
  auto value = Storage::ValueTypeRegistry::Create(L"NetworkState");
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->IsPersistent());
  JSON::Value json;
  // Four elements: a good one, one with an unreadable IP, one without an address list, and a
  // second "eth0" with an empty list. An empty list is accepted, a missing one is not.
  ASSERT_TRUE(JSON::ParseText(
      L"[{\"Name\":\"eth0\",\"MTU\":1500,\"Addresses\":[{\"IP\":\"10.0.0.2\",\"Broadcast\":\"10.0.0.255\"}]},"
      L"{\"Name\":\"bad\",\"Addresses\":[{\"IP\":\"x\",\"Broadcast\":\"10.0.0.255\"}]},"
      L"{\"Name\":\"none\"},"
      L"{\"Name\":\"eth0\",\"MTU\":9000,\"Addresses\":[]}]",
      json));
  EXPECT_TRUE(value->FromJson(json));
  const auto& state = dynamic_cast<const Core::NetworkStateValue&>(*value).GetRecord();
  // The two rejected elements are left out without failing the read. The later "eth0" replaces the
  // earlier one entirely: MTU 9000 and no addresses, not a merge of both.
  ASSERT_EQ(state.interfaces.size(), 1u);
  EXPECT_EQ(state.interfaces.at(L"eth0").mtu, 9000u);
  EXPECT_TRUE(state.interfaces.at(L"eth0").addresses.empty());
  JSON::Value written;
  value->ToJson(written);
  ASSERT_EQ(written.ArraySize(), 1u);
  // In memory the name is the map's key; written out, it has to be back inside the array element.
  EXPECT_EQ(written.At(0).GetWStringOr(L"Name", L""), L"eth0");
}

}  // namespace
