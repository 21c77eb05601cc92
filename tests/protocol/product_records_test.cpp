// The product records: abonent references and their pairs, the SIP status records, SIP
// transports, the DECT and board records, the client redundancy state and the KM504 microphone
// board settings, each read from and written to the JSON forms that peers exchange.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/field_kinds.h"
#include "protocol/product_records/abonent_ref.h"
#include "protocol/product_records/client_redundancy_state.h"
#include "protocol/product_records/dect_records.h"
#include "protocol/product_records/km504_mic_board_specific.h"
#include "protocol/product_records/sip_status.h"
#include "protocol/product_records/sip_transport_info.h"
#include "support/json_text.h"

namespace {

using namespace QuorvelCommon;

using test_support::Parse;
using test_support::Written;

// Builds a default record and reads the text over it, so a member the text lacks shows the
// record's own default. FromJson must return true, which makes each call also a check that the
// text is accepted. A refusal is logged with its text, and the record is still returned so the
// caller's comparisons run too.
template <typename T>
T ReadFrom(const wchar_t* text) {
  T record;
  EXPECT_TRUE(record.FromJson(Parse(text))) << text;
  return record;
}


TEST(ProductRecordsTest, AbonentReferences) {
  // The parentheses around the braced value are needed: the preprocessor would otherwise take its
  // comma as a separator between macro arguments.
  EXPECT_EQ(ReadFrom<IntercomAbonentRef>(LR"({"Type":"Group","Id":"g1"})"), (IntercomAbonentRef{EAbonentType::Group, L"g1"}));
  // Type names match by exact case. "group" is not an error; it leaves the default type.
  EXPECT_EQ(ReadFrom<IntercomAbonentRef>(LR"({"Type":"group"})"), IntercomAbonentRef());
  // Even a bare number is accepted as input and yields the default reference, so a true result
  // does not prove that a reference was present.
  EXPECT_EQ(ReadFrom<IntercomAbonentRef>(L"12"), IntercomAbonentRef());
  // "GatewayChannel" does not survive reading and writing: the type comes out as "Abonent" while
  // the Id stays.
  EXPECT_EQ(Written(ReadFrom<IntercomAbonentRef>(LR"({"Type":"GatewayChannel","Id":"c"})")),
            LR"({"Id":"c","Type":"Abonent"})");

  // ToJson rebuilds the target instead of merging into it: "Other" is gone afterwards and the old
  // Id is replaced.
  JSON::Value target = Parse(LR"({"Other":1,"Id":"old"})");
  IntercomAbonentRef{EAbonentType::Group, L"new"}.ToJson(target);
  EXPECT_EQ(target.ToString(), LR"({"Id":"new","Type":"Group"})");

  // Pairs are strict: a list of pairs ends at the element without "Destination".
  const JSON::Value pairs = Parse(LR"([{"Source":{"Id":"a"},"Destination":{"Id":"b","Type":"Group"}},
                                       {"Source":{"Id":"c"}},
                                       {"Source":{"Id":"d"},"Destination":{"Id":"e"}}])");
  std::vector<IntercomAbonentRefPair> read;
  // The element codec is passed in as a value, so the list applies the strict pair rules instead
  // of a default codec for the element type.
  const JSON::ListCodec<IntercomAbonentRefPair, JSON::TableCodec<IntercomAbonentRefPair>> pairList{AbonentRefPairCodec()};
  // A false result does not empty the output. The first pair stays, the second ends the reading,
  // and the third is never reached although it is complete, which leaves one element.
  EXPECT_FALSE(pairList.Read(pairs, read));
  // The size must be asserted, not just expected, because read[0] is used right after it.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].second, (IntercomAbonentRef{EAbonentType::Group, L"b"}));
  JSON::Value written;
  AbonentRefPairCodec().Write(written, read[0]);
  EXPECT_EQ(written.ToString(), LR"({"Destination":{"Id":"b","Type":"Group"},"Source":{"Id":"a","Type":"Abonent"}})");
  IntercomAbonentRefPair pair;
  // Used on its own, the pair codec reports an unsuitable value by throwing, whereas the list read
  // above returned false for its incomplete element.
  EXPECT_THROW(AbonentRefPairCodec().Read(Parse(L"[]"), pair), JSON::Exception);
}

TEST(ProductRecordsTest, SipStatusRecords) {
  const auto call = ReadFrom<SipCallStatus>(LR"({"CallId":"7","CallState":"CONFIRMED","RemoteUri":"sip:a"})");
  // The text "7" is not converted to a number. CallId keeps -1, the same value the absent
  // AccountId has.
  EXPECT_EQ(call.CallId, -1);
  EXPECT_EQ(call.AccountId, -1);
  EXPECT_EQ(call.CallState, ESipCallState::CONFIRMED);
  // Call states are matched by exact case as well, and an unmatched name reads as NONE.
  EXPECT_EQ(ReadFrom<SipCallStatus>(LR"({"CallState":"confirmed"})").CallState, ESipCallState::NONE);

  // A boolean member accepts a number: 1 reads as true.
  const auto status = ReadFrom<SipAbonentStatus>(LR"({"Active":1,"Status":"Online"})");
  EXPECT_TRUE(status.Active);
  EXPECT_EQ(status.Status, ESipAbonentState::Online);
  // An enum member accepts its name only. The number 2 is not taken as an enumerator's value, so
  // the default remains.
  EXPECT_EQ(ReadFrom<SipAbonentStatus>(LR"({"Status":2})").Status, ESipAbonentState::Disabled);

  // A session element with only "Self" keeps the defaults of its three statuses.
  const auto session = ReadFrom<SipAbonentSessionInfo>(LR"({"Self":{"Id":"s"}})");
  EXPECT_EQ(session.Self.Id, L"s");
  EXPECT_EQ(session.LastCallStatus, SipCallStatus());
  EXPECT_EQ(session.LastAccountStatus.AccountId, -1);
  EXPECT_EQ(session.LastAbonentStatus.Status, ESipAbonentState::Disabled);

  // The exact form peers receive, and back.
  SipAbonentSessionInfo full;
  full.Self = {EAbonentType::Abonent, L"ab"};
  full.LastAbonentStatus.AbonentId = L"ab";
  full.LastAbonentStatus.Status = ESipAbonentState::Conversation;
  full.LastCallStatus.CallId = 4;
  full.LastCallStatus.CallState = ESipCallState::EARLY;
  full.LastAccountStatus.Configured = true;
  // The comparison is of whole strings, so the members' order counts: they are written sorted by
  // name at each level, and members with default values are written too.
  const std::wstring text = Written(full);
  EXPECT_EQ(text,
            LR"({"LastAbonentStatus":{"AbonentId":"ab","Active":false,"EndTime":"","ErrorStr":"","StartTime":"",)"
            LR"("Status":"Conversation"},"LastAccountStatus":{"AccountId":-1,"AccountUri":"","Configured":true,)"
            LR"("LastReason":"","RegStatus":""},"LastCallStatus":{"AccountId":-1,"CallId":4,"CallState":"EARLY",)"
            LR"("CallerId":"","Direction":"","DisplayName":"","RemoteUri":""},"Self":{"Id":"ab","Type":"Abonent"}})");
  EXPECT_EQ(ReadFrom<SipAbonentSessionInfo>(text.c_str()), full);

  // Status lists end at an element that is not an object; other elements read with defaults.
  std::vector<AbonentSipStatusInfo> statuses;
  // The second element counts as readable although its "Self" is a number, so it yields a default
  // record. The string then stops the list before the last, empty object, which gives two records.
  EXPECT_FALSE(JSON::ListCodec<AbonentSipStatusInfo>().Read(
      Parse(LR"([{"SipStatus":"Online","SelfIndex":3},{"Self":5},"x",{}])"), statuses));
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].SipStatus, ESipAbonentState::Online);
  EXPECT_EQ(statuses[0].SelfIndex, 3);
  EXPECT_EQ(statuses[1], AbonentSipStatusInfo());

  // The empty first element of the initializer adds no member to the text.
  EXPECT_EQ(Written(SipNumberInfo{{}, L"100", true}), LR"({"IsDefault":true,"Number":"100"})");
  EXPECT_EQ(ReadFrom<SipCalledNumberInfo>(LR"({"SipDeviceId":"d"})").SipDeviceId, L"d");
}

TEST(ProductRecordsTest, SipTransports) {
  // "PortRangeStart" is accepted as another name for the port range and wins when both are
  // present: 6000 is kept, 7000 dropped. Writing uses "PortRange" alone.
  const auto both = ReadFrom<SipTransportInfo>(LR"({"PortRangeStart":6000,"PortRange":7000,"Type":"TLS6"})");
  EXPECT_EQ(both.PortRange, 6000);
  EXPECT_EQ(both.Type, ESipTransportType::TLS6);
  const std::wstring text = Written(both);
  EXPECT_NE(text.find(L"\"PortRange\":6000"), std::wstring::npos);
  EXPECT_EQ(text.find(L"PortRangeStart"), std::wstring::npos);

  const auto empty = ReadFrom<SipTransportInfo>(L"{}");
  EXPECT_EQ(empty.PortRange, 4000);
  EXPECT_EQ(empty.Port, 5060);
  EXPECT_EQ(empty.Type, ESipTransportType::UDP);
  EXPECT_EQ(empty.InternalId, -1);
  // An unknown type name differs from an absent one: "udp" in lower case gives UNSPECIFIED, while
  // the empty object above gave UDP.
  EXPECT_EQ(ReadFrom<SipTransportInfo>(LR"({"Type":"udp"})").Type, ESipTransportType::UNSPECIFIED);

  std::vector<SipTransportInfo> transports;
  // Here a member of the wrong kind does end the list: "PortRangeStart" as text stops it at the
  // third element, so the valid fourth is not read. "PortRange" alone, in the second, is enough to
  // set the range.
  EXPECT_FALSE(JSON::ListCodec<SipTransportInfo>().Read(
      Parse(LR"([{"Port":1},{"PortRange":2},{"PortRangeStart":"3"},{"Port":4}])"), transports));
  ASSERT_EQ(transports.size(), 2u);
  EXPECT_EQ(transports[0].Port, 1);
  EXPECT_EQ(transports[1].PortRange, 2);
}

TEST(ProductRecordsTest, DectAndBoardRecords) {
  struct RegModeCase {
    const wchar_t* json;
    EDectRegistrationMode mode;
  };
  // The name in the text need not equal the enumerator's: "Nearest" reads as Roaming. An absent
  // mode and a numeric one both give Unknown.
  const RegModeCase modes[] = {
      {L"{}", EDectRegistrationMode::Unknown},
      {LR"({"DectRegMode":"Direct"})", EDectRegistrationMode::Direct},
      {LR"({"DectRegMode":"Nearest"})", EDectRegistrationMode::Roaming},
      {LR"({"DectRegMode":1})", EDectRegistrationMode::Unknown},
  };
  for (const RegModeCase& c : modes) EXPECT_EQ(ReadFrom<DeviceBoardInfo>(c.json).DectRegMode, c.mode) << c.json;
  const auto board = ReadFrom<DeviceBoardInfo>(LR"({"Type":"DECT","Presence":true,"RFPI":"r"})");
  EXPECT_EQ(board.Type, EBoardType::DECT);
  // The temporary string from Written lives until the end of the full expression, so its c_str()
  // stays valid while ReadFrom uses it.
  EXPECT_EQ(ReadFrom<DeviceBoardInfo>(Written(board).c_str()), board);

  // The negative channel number becomes 0 and does not wrap round to a large unsigned value.
  const auto presence = ReadFrom<Network::Quorvel::DectUnitPresenceInfo>(LR"({"dect-unit-type":"KM506M2","channel-num":-3})");
  EXPECT_EQ(presence.UnitType, EDectUnitType::KM506M2);
  EXPECT_EQ(presence.ChannelNum, 0u);
  EXPECT_EQ(ReadFrom<DectUnregistrationInfo>(LR"({"UnitId":"u","ChannelNum":2})").ChannelNum, 2u);

  const auto roaming = ReadFrom<DectRoamingParam>(LR"({"RssiForConnect":80})");
  EXPECT_EQ(roaming.RssiForConnect, 80);
  EXPECT_EQ(roaming.RssiThrTxPowerOn, 0);
  EXPECT_EQ(roaming.ThrUnackForReconnect, 0);

  // Negative thresholds survive a round trip, and the target keeps only the eighteen keys.
  DectRoamingParam negative;
  negative.CtrlOfThreshold = -1;
  JSON::Value target = Parse(LR"({"Other":true})");
  negative.ToJson(target);
  // With "Other" still present the count would be 19. A threshold added to or removed from the
  // record changes this number.
  EXPECT_EQ(target.MemberCount(), 18u);
  EXPECT_EQ(target[L"CtrlOfThreshold"].GetInt64(), -1);
  DectRoamingParam back;
  back.FromJson(target);
  EXPECT_EQ(back, negative);
}

TEST(ProductRecordsTest, ClientRedundancyState) {
  const auto empty = ReadFrom<ClientRedundancyState>(L"{}");
  EXPECT_EQ(empty, ClientRedundancyState());
  EXPECT_EQ(Written(empty), LR"({"CurrentServer":"A","NetworkIdx":0,"ServerState":"Inactive"})");
  EXPECT_EQ(ReadFrom<ClientRedundancyState>(LR"({"CurrentServer":"B"})").CurrentServer, Redundancy::ServerId::B);
  // Names are not trimmed: the trailing space makes "B " unknown, and the server falls back to A.
  EXPECT_EQ(ReadFrom<ClientRedundancyState>(LR"({"CurrentServer":"B "})").CurrentServer, Redundancy::ServerId::A);

  ClientRedundancyState state;
  // 7 stands outside the named states. It is written as "Invalid", which reads back as Inactive,
  // so such a state does not survive a round trip.
  state.ServerState = static_cast<Redundancy::OperationState>(7);
  // The value is 4294967297; passing through a 32-bit integer anywhere on the way would turn it
  // into 1.
  state.NetworkIdx = 0x100000001ULL;  // above 32 bits
  const std::wstring text = Written(state);
  EXPECT_NE(text.find(L"\"ServerState\":\"Invalid\""), std::wstring::npos);
  const auto back = ReadFrom<ClientRedundancyState>(text.c_str());
  EXPECT_EQ(back.ServerState, Redundancy::OperationState::Inactive);
  EXPECT_EQ(back.NetworkIdx, 0x100000001ULL);
}

TEST(ProductRecordsTest, Km504MicBoardSpecific) {
  const auto empty = ReadFrom<Km504MicBoardSpecific>(L"{}");
  EXPECT_EQ(empty, Km504MicBoardSpecific());
  // The list keeps 1 and 2 and ends at -3, which does not fit an unsigned element, so 4 is lost as
  // well. The record as a whole still reads successfully, and Gain, being signed, keeps -2.
  const auto read = ReadFrom<Km504MicBoardSpecific>(
      LR"({"Gain":-2,"GainAdjustingMode":"ZeroCrossingGainUpdate","GpoList":[1,2,-3,4]})");
  EXPECT_EQ(read.Gain, -2);
  EXPECT_EQ(read.GainAdjustingMode, EGainAdjustingMode::ZeroCrossingGainUpdate);
  EXPECT_EQ(read.GpoList, (std::vector<uint32_t>{1, 2}));
  // An unknown mode name and a number in place of the list are both tolerated and leave the
  // defaults.
  EXPECT_EQ(ReadFrom<Km504MicBoardSpecific>(LR"({"GainAdjustingMode":"Slow","GpoList":3})"), Km504MicBoardSpecific());
}

}  // namespace
