/*
 * Pins the names and JSON forms of the redundancy configuration and of the server's operation
 * state. There are two sets of defaults to keep apart: those of a newly made record, and those a
 * read puts in for missing or unreadable members. A read reports success even when it falls back,
 * so the tests look at the resulting fields. Two globals are built before main to show that the
 * conversions do not depend on the initialisation order of other units.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/host/guid.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "links/redundancy_enums.h"
#include "links/server_operation_state.h"
#include "links/server_redundancy_config.h"
#include "storage/typed_value.h"
#include "storage/value_type_registry.h"

namespace {

using namespace Redundancy;

// Conversions and record forms used from a static initialiser of another unit.
const std::wstring g_pipeAtStart = L"IngestTcpAudio.to_tcp." + std::wstring(ServerToText(1));
// Compared later with the text a config made inside a test gives; a difference would mean that
// something ToJson needs was not ready this early.
const std::wstring g_configAtStart = [] {
  JSON::Value json;
  ServerRedundancyConfig().ToJson(json);
  return json.ToString();
}();

// EXPECT is used because ASSERT cannot return from a function with a result; a bad literal is
// reported and the test goes on.
JSON::Value Parse(const wchar_t* text) {
  JSON::Value json;
  EXPECT_TRUE(JSON::ParseText(text, json)) << text;
  return json;
}

TEST(RedundancyRecordsTest, ConfigCreatedByTypeName) {
  auto value = Storage::CreateTypedValue<ServerRedundancyConfigValue>();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetTypeName(), L"ServerRedundancyConfig");
  EXPECT_TRUE(value->IsPersistent());
  EXPECT_EQ(value->RedundancyServerPort, 15355);
}

TEST(RedundancyRecordsTest, OperationStateCreatedByTypeName) {
  auto value = Storage::CreateTypedValue<ServerOperationStateValue>();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetTypeName(), L"ServerOperationState");
  EXPECT_TRUE(value->IsPersistent());
  EXPECT_EQ(value->State, RunningState::Stopped);
  // The type also has to be reachable by its name as text, not just through the template.
  EXPECT_NE(Storage::ValueTypeRegistry::Create(L"ServerOperationState"), nullptr);
}

TEST(RedundancyRecordsTest, NewConfigWritesEveryKeyWithItsDefault) {
  const ServerRedundancyConfigValue config;
  // The old member must be gone from the result: ToJson replaces the value and does not merge into
  // it.
  JSON::Value json = Parse(LR"({"Stale": 1})");
  config.ToJson(json);
  // Keys come out in alphabetical order and the whole text is compared, so adding or renaming a
  // key means changing this string.
  const std::wstring expected =
      LR"({"OperationMode":"Standalone","RedundancyIpAddrA0":"127.0.0.1","RedundancyIpAddrA1":"127.0.0.3",)"
      LR"("RedundancyIpAddrB0":"127.0.0.2","RedundancyIpAddrB1":"127.0.0.4","RedundancyRole":"A",)"
      LR"("RedundancySecureTCP":true,"RedundancyServerPort":15355})";
  EXPECT_EQ(json.ToString(), expected);
  EXPECT_EQ(g_configAtStart, expected);
}

TEST(RedundancyRecordsTest, ConfigReadFromEmptyObjectTakesTheReadDefaults) {
  ServerRedundancyConfigValue config;
  // Both fields are moved off their initial values, so the checks below can tell a kept field from
  // one that was reset.
  config.RedundancySecureTCP = false;
  config.Role = RedundancyRole::B;
  EXPECT_TRUE(config.FromJson(Parse(L"{}")));
  EXPECT_EQ(config.RedundancyIpAddrA0, L"");
  EXPECT_EQ(config.RedundancyIpAddrA1, L"");
  EXPECT_EQ(config.RedundancyIpAddrB0, L"");
  EXPECT_EQ(config.RedundancyIpAddrB1, L"");
  EXPECT_EQ(config.RedundancyServerPort, 15355);
  EXPECT_FALSE(config.RedundancySecureTCP);  // a missing flag keeps the record's own
  EXPECT_EQ(config.Role, RedundancyRole::A);
  // A new config is Standalone, but one read without a mode is Offline.
  EXPECT_EQ(config.Mode, OperationMode::Offline);
}

TEST(RedundancyRecordsTest, ConfigReadsItsOwnFormBackAndUnreadableMembersAsDefaults) {
  ServerRedundancyConfigValue written;
  written.RedundancyIpAddrA0 = L"10.0.0.1";
  written.RedundancyIpAddrB1 = L"server-b.example";
  written.RedundancyServerPort = 4433;
  written.RedundancySecureTCP = false;
  written.Role = RedundancyRole::B;
  written.Mode = OperationMode::Redundancy;
  JSON::Value json;
  written.ToJson(json);
  ServerRedundancyConfigValue read;
  EXPECT_TRUE(read.FromJson(json));
  JSON::Value again;
  read.ToJson(again);
  // Comparing the texts covers every written key at once, including the addresses left at their
  // defaults.
  EXPECT_EQ(again.ToString(), json.ToString());

  // Wrong types and unknown names read as the defaults; the read still succeeds.
  EXPECT_TRUE(read.FromJson(Parse(LR"({"RedundancyIpAddrA0": 5, "RedundancyServerPort": "x",
      "RedundancySecureTCP": null, "RedundancyRole": "b", "OperationMode": "redundancy"})")));
  EXPECT_EQ(read.RedundancyIpAddrA0, L"");
  EXPECT_EQ(read.RedundancyServerPort, 15355);
  EXPECT_FALSE(read.RedundancySecureTCP);
  // The record held B before this read. Names are case-sensitive, so "b" is unknown and the role
  // falls back to A instead of staying.
  EXPECT_EQ(read.Role, RedundancyRole::A);
  EXPECT_EQ(read.Mode, OperationMode::Offline);
  EXPECT_TRUE(read.FromJson(Parse(LR"({"RedundancySecureTCP": true})")));
  EXPECT_TRUE(read.RedundancySecureTCP);
}

TEST(RedundancyRecordsTest, OperationStateWritesAndReadsItsKeys) {
  ServerOperationStateValue state;
  JSON::Value json;
  state.ToJson(json);
  EXPECT_EQ(json.ToString(),
            LR"({"ConfigGUID":")" + GuidToText(Guid{}) + LR"(","Generation":0,"RunningState":"Stopped"})");

  state.State = RunningState::Selection;
  MakeGuid(state.ConfigGuid);
  // The largest 64-bit value shows that the number keeps all its bits in JSON; a double has 53
  // bits of precision and would round it.
  state.Generation = 0xFFFFFFFFFFFFFFFFull;
  state.ToJson(json);
  ServerOperationStateValue read;
  EXPECT_TRUE(read.FromJson(json));
  EXPECT_EQ(read.State, RunningState::Selection);
  EXPECT_EQ(read.ConfigGuid, state.ConfigGuid);
  EXPECT_EQ(read.Generation, state.Generation);

  EXPECT_TRUE(read.FromJson(Parse(L"{}")));
  // A new state is Stopped, but a read without a state gives Failure, replacing the Selection held
  // before.
  EXPECT_EQ(read.State, RunningState::Failure);
  EXPECT_EQ(read.ConfigGuid, Guid{});
  EXPECT_EQ(read.Generation, 0u);
}

TEST(RedundancyRecordsTest, OperationStateRunningStateNames) {
  struct Case {
    const wchar_t* json;
    RunningState state;
  };
  // Only exact names count. The number 3 is the value of Active, yet as JSON it reads as Failure,
  // because numbers are not taken as enum values.
  const Case cases[] = {
      {LR"({"RunningState": "Failure"})", RunningState::Failure},
      {LR"({"RunningState": "failure"})", RunningState::Failure},
      {LR"({"RunningState": 3})", RunningState::Failure},
      {LR"({"RunningState": "Active"})", RunningState::Active},
      {LR"({"RunningState": "Stopped"})", RunningState::Stopped},
  };
  for (const Case& c : cases) {
    ServerOperationStateValue state;
    EXPECT_TRUE(state.FromJson(Parse(c.json)));
    EXPECT_EQ(state.State, c.state) << c.json;
  }
}

TEST(RedundancyEnumsTest, ServerLetters) {
  EXPECT_EQ(ServerToText(0), L"A");
  EXPECT_EQ(ServerToText(1), L"B");
  // Only index 1 is B; any other index tried here gives A.
  EXPECT_EQ(ServerToText(2), L"A");
  EXPECT_EQ(ServerToText(-1), L"A");
  EXPECT_EQ(ServerToText(RedundancyRole::B), L"B");
  EXPECT_EQ(g_pipeAtStart, L"IngestTcpAudio.to_tcp.B");
  // The match is exact: a lower-case letter, a trailing space or a doubled letter all give A.
  for (const wchar_t* text : {L"A", L"b", L"", L"B ", L"BB", L"1"}) {
    EXPECT_EQ(ServerFromText(text), RedundancyRole::A) << text;
  }
  EXPECT_EQ(ServerFromText(L"B"), RedundancyRole::B);
}

TEST(RedundancyEnumsTest, ModeAndStateNamesWithTheirFallbacks) {
  const wchar_t* modes[] = {L"Offline", L"Standalone", L"Redundancy"};
  const wchar_t* states[] = {L"Inactive", L"Standby", L"Active"};
  // The position in each array is the enum's value, so the arrays must keep the order of the
  // enums.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(OperationModeToText(static_cast<OperationMode>(i)), modes[i]);
    EXPECT_EQ(OperationModeFromText(modes[i]), static_cast<OperationMode>(i));
    EXPECT_EQ(OperationStateToText(static_cast<OperationState>(i)), states[i]);
    EXPECT_EQ(OperationStateFromText(states[i]), static_cast<OperationState>(i));
  }
  // Values outside the enum are written as "Invalid", which does not read back as the same value
  // but as the fallback.
  EXPECT_EQ(OperationModeToText(static_cast<OperationMode>(7)), L"Invalid");
  EXPECT_EQ(OperationModeToText(static_cast<OperationMode>(-1)), L"Invalid");
  EXPECT_EQ(OperationStateToText(static_cast<OperationState>(3)), L"Invalid");
  // "Active" belongs to the operation states and is no mode, so it falls back too.
  for (const wchar_t* text : {L"", L"Invalid", L"standalone", L"Active"}) {
    EXPECT_EQ(OperationModeFromText(text), OperationMode::Offline) << text;
  }
  for (const wchar_t* text : {L"", L"Invalid", L"active", L"Standalone"}) {
    EXPECT_EQ(OperationStateFromText(text), OperationState::Inactive) << text;
  }

  // The numbering differs from OperationState: Standby and Active are 2 and 3 here but 1 and 2
  // there, so one cannot be cast to the other.
  const wchar_t* running[] = {L"Stopped", L"Selection", L"Standby", L"Active", L"Failure"};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(RunningStateToText(static_cast<RunningState>(i)), running[i]);
    EXPECT_EQ(RunningStateFromText(running[i]), static_cast<RunningState>(i));
  }
  EXPECT_EQ(RunningStateToText(static_cast<RunningState>(5)), L"Invalid");
  for (const wchar_t* text : {L"", L"Invalid", L"stopped"}) {
    // The fallback here is Failure, the last value, while the other two enums fall back to their
    // value 0.
    EXPECT_EQ(RunningStateFromText(text), RunningState::Failure) << text;
  }
}

}  // namespace
